// Data sets for the fit engine's tests: the examples, and random data sets.
#ifndef ZUK_TESTS_ANALYSIS_ENGINE_TEST_DATA_H_
#define ZUK_TESTS_ANALYSIS_ENGINE_TEST_DATA_H_

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "analysis/data/dataset.h"
#include "analysis/data/input.h"
#include "simulate.h"

namespace analysis::testdata {

inline std::string ExamplesDir() {
  return std::string(ZUK_TEST_DATA) + "/../../../examples/";
}
inline std::string PeersDir() {
  return std::string(ZUK_TEST_DATA) + "/../../analysis/peers/";
}

// An example data set (examples/NAME.dat, or NAME.csv with the id column
// `id`), read as zuk fit reads it.
inline Dataset ReadExample(const std::string& name) {
  InputOptions options;
  std::string path = ExamplesDir() + name + ".dat";
  if (name == "survey_missing") {
    path = ExamplesDir() + name + ".csv";
    options.id_column = "id";
  }
  Result<Dataset> data = ReadDataset(path, options);
  if (!data.ok()) throw std::runtime_error(data.error().message);
  return std::move(data).value();
}

// `rows` random rows over `items` items from three equally likely classes:
// P(1 | class g, item j) = 0.15 + 0.7 ((j + 1)(g + 2) mod 5) / 4; each
// answer missing with probability `missing`; weights 1 to 3 when
// `weighted`.
inline Dataset RandomData(int rows, int items, double missing, bool weighted,
                          std::uint64_t seed) {
  std::vector<std::vector<double>> p1(3, std::vector<double>(items));
  for (int g = 0; g < 3; ++g) {
    for (int j = 0; j < items; ++j) p1[g][j] = 0.15 + 0.7 * (((j + 1) * (g + 2)) % 5) / 4.0;
  }
  const TrueModel model = TrueModel::Binary({1.0 / 3, 1.0 / 3, 1.0 / 3}, p1);
  SimulationOptions o;
  o.rows = rows;
  o.missing = missing;
  o.weighted = weighted;
  o.seed = seed;
  return Simulate(model, o).data;
}

// A data set of `items` items i0, i1, .. from rows with their frequency
// weights.
inline Dataset FromRows(int items, const std::vector<std::vector<std::uint8_t>>& rows,
              const std::vector<double>& weights) {
  std::vector<std::string> names;
  for (int j = 0; j < items; ++j) names.push_back("i" + std::to_string(j));
  DatasetBuilder b(names);
  b.KeepWeights(true);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    b.AddRow(rows[r], static_cast<std::int64_t>(r + 2), {}, weights[r]);
  }
  return std::move(b).Finish("test");
}

}  // namespace analysis::testdata

#endif  // ZUK_TESTS_ANALYSIS_ENGINE_TEST_DATA_H_
