// Data sets for the fit engine's tests: the examples in the classic layout
// (one record of 0/1 digits per line after the three header lines), a CSV
// with an id column and NA / empty cells, and random data sets.
#ifndef ZUK_TESTS_ANALYSIS_ENGINE_TEST_DATA_H_
#define ZUK_TESTS_ANALYSIS_ENGINE_TEST_DATA_H_

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <pcg_random.hpp>

#include "analysis/dataset.h"

namespace analysis::testdata {

inline std::string ExamplesDir() { return std::string(ZUK_TEST_DATA) + "/../../../examples/"; }
inline std::string PeersDir() { return std::string(ZUK_TEST_DATA) + "/../../analysis/peers/"; }

// A data file of the classic layout whose format is (nI1).
inline Dataset ReadClassicDigits(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  for (int i = 0; i < 3; ++i) std::getline(in, line);
  std::vector<std::vector<std::uint8_t>> rows;
  while (std::getline(in, line)) {
    std::vector<std::uint8_t> row;
    for (char c : line) {
      if (c == '0' || c == '1') row.push_back(static_cast<std::uint8_t>(c - '0'));
    }
    if (!row.empty()) rows.push_back(row);
  }
  std::vector<std::string> names;
  for (std::size_t j = 0; j < (rows.empty() ? 0 : rows[0].size()); ++j) {
    names.push_back("item" + std::to_string(j + 1));
  }
  DatasetBuilder b(names);
  for (std::size_t r = 0; r < rows.size(); ++r) b.AddRow(rows[r], static_cast<std::int64_t>(r + 4));
  return std::move(b).Finish(path);
}

// A comma-separated file with a header whose first column is an id.
inline Dataset ReadIdCsv(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  std::vector<std::string> names;
  std::stringstream hs(line);
  std::string cell;
  std::getline(hs, cell, ',');  // the id
  while (std::getline(hs, cell, ',')) names.push_back(cell);
  DatasetBuilder b(names);
  std::int64_t n = 1;
  while (std::getline(in, line)) {
    ++n;
    std::vector<std::uint8_t> row;
    std::size_t pos = line.find(',') + 1;
    while (pos <= line.size()) {
      std::size_t end = line.find(',', pos);
      if (end == std::string::npos) end = line.size();
      const std::string v = line.substr(pos, end - pos);
      row.push_back(v == "0" ? kZero : v == "1" ? kOne : kMissing);
      pos = end + 1;
    }
    b.AddRow(row, n);
  }
  return std::move(b).Finish(path);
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
