// Data sets for the fit engine's tests: the examples, and random data sets.
#ifndef ZUK_TESTS_ANALYSIS_ENGINE_TEST_DATA_H_
#define ZUK_TESTS_ANALYSIS_ENGINE_TEST_DATA_H_

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include <pcg_random.hpp>

#include "analysis/data/dataset.h"
#include "analysis/data/input.h"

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

// `rows` random rows over `items` items: each cell missing with probability
// `missing`, else 1 with a probability that depends on the item and on one
// of three hidden groups; weights 1 to 3 when `weighted`.
inline Dataset RandomData(int rows, int items, double missing, bool weighted,
                          std::uint64_t seed) {
  pcg32 rng(seed);
  auto uniform = [&] { return (rng() + 0.5) / 4294967296.0; };
  std::vector<std::string> names;
  for (int j = 0; j < items; ++j) names.push_back("q" + std::to_string(j + 1));
  DatasetBuilder b(names);
  b.KeepWeights(weighted);
  std::vector<std::uint8_t> row(items);
  for (int r = 0; r < rows; ++r) {
    const int group = static_cast<int>(rng() % 3);
    for (int j = 0; j < items; ++j) {
      const double p = 0.15 + 0.7 * (((j + 1) * (group + 2)) % 5) / 4.0;
      row[j] = uniform() < missing ? kMissing : (uniform() < p ? kOne : kZero);
    }
    b.AddRow(row, r + 2, {}, weighted ? 1.0 + rng() % 3 : 1.0);
  }
  return std::move(b).Finish("random");
}

}  // namespace analysis::testdata

#endif  // ZUK_TESTS_ANALYSIS_ENGINE_TEST_DATA_H_
