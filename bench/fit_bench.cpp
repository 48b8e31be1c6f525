// The analysis mode's fit at library level: reads a classic data file with
// one record of 0/1 digits per line, or a comma-separated file with a header
// (0, 1, NA or empty), fits a range of class counts and prints the best
// log-likelihood of each with the wall time.
//
//   fit_bench FILE [--classes A-B] [--starts S] [--threads T] [--seed N]
//             [--plain] [--id COLUMN]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/dataset.h"
#include "analysis/fit.h"

namespace {

bool ReadClassic(const std::string& path, analysis::Dataset* out) {
  std::ifstream in(path);
  std::string line;
  std::vector<std::string> head;
  for (int i = 0; i < 3 && std::getline(in, line); ++i) head.push_back(line);
  if (head.size() < 3 || head[0].find('1') == std::string::npos) return false;
  std::unique_ptr<analysis::DatasetBuilder> b;
  std::vector<std::uint8_t> cells;
  std::int64_t n = 3;
  while (std::getline(in, line)) {
    ++n;
    std::string digits;
    for (char c : line) if (c == '0' || c == '1') digits += c;
    if (digits.empty()) continue;
    if (!b) {
      std::vector<std::string> names;
      for (std::size_t j = 0; j < digits.size(); ++j) names.push_back("item" + std::to_string(j + 1));
      b = std::make_unique<analysis::DatasetBuilder>(names);
    }
    cells.assign(digits.size(), 0);
    for (std::size_t j = 0; j < digits.size(); ++j) cells[j] = digits[j] == '1';
    b->AddRow(cells, n);
  }
  *out = std::move(*b).Finish(path);
  return true;
}

bool ReadCsv(const std::string& path, const std::string& id, analysis::Dataset* out) {
  std::ifstream in(path);
  std::string line;
  if (!std::getline(in, line)) return false;
  std::vector<std::string> header;
  std::stringstream hs(line);
  for (std::string cell; std::getline(hs, cell, ',');) header.push_back(cell);
  std::vector<std::string> items;
  int skip = -1;
  for (std::size_t c = 0; c < header.size(); ++c) {
    if (header[c] == id) skip = static_cast<int>(c);
    else items.push_back(header[c]);
  }
  analysis::DatasetBuilder b(items);
  std::vector<std::uint8_t> cells;
  std::int64_t n = 1;
  while (std::getline(in, line)) {
    ++n;
    cells.clear();
    std::size_t pos = 0;
    for (int c = 0; pos <= line.size(); ++c) {
      std::size_t end = line.find(',', pos);
      if (end == std::string::npos) end = line.size();
      std::string cell = line.substr(pos, end - pos);
      if (!cell.empty() && cell.back() == '\r') cell.pop_back();
      if (c != skip) {
        cells.push_back(cell == "0" ? analysis::kZero : cell == "1" ? analysis::kOne : analysis::kMissing);
      }
      pos = end + 1;
    }
    b.AddRow(cells, n);
  }
  *out = std::move(b).Finish(path);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: fit_bench FILE [--classes A-B] [--starts S] [--threads T] [--seed N] [--plain] [--id COL]\n");
    return 2;
  }
  std::string path = argv[1];
  analysis::FitSettings s;
  s.min_classes = 1;
  s.max_classes = 5;
  s.starts = 100;
  std::string id = "id";
  for (int i = 2; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&] { return std::string(i + 1 < argc ? argv[++i] : ""); };
    if (a == "--classes") {
      std::string r = next();
      auto dash = r.find('-');
      s.min_classes = std::stoi(r.substr(0, dash));
      s.max_classes = dash == std::string::npos ? s.min_classes : std::stoi(r.substr(dash + 1));
    } else if (a == "--starts") {
      s.starts = std::stoi(next());
    } else if (a == "--threads") {
      s.threads = std::stoi(next());
    } else if (a == "--seed") {
      s.seed = std::stoull(next());
    } else if (a == "--plain") {
      s.em.acceleration = false;
    } else if (a == "--id") {
      id = next();
    } else {
      std::fprintf(stderr, "unknown option %s\n", a.c_str());
      return 2;
    }
  }
  const auto t0 = std::chrono::steady_clock::now();
  analysis::Dataset data;
  const bool csv = path.size() > 4 && path.substr(path.size() - 4) == ".csv";
  if (!(csv ? ReadCsv(path, id, &data) : ReadClassic(path, &data))) {
    std::fprintf(stderr, "cannot read %s\n", path.c_str());
    return 1;
  }
  const auto t1 = std::chrono::steady_clock::now();
  auto fit = analysis::FitClassCounts(data, s);
  const auto t2 = std::chrono::steady_clock::now();
  if (!fit) {
    std::fprintf(stderr, "%s\n", fit.error().message.c_str());
    return 1;
  }
  long long passes = 0;
  for (const auto& m : fit->models) {
    long long k_passes = 0;
    for (const auto& st : m.starts) k_passes += st.iterations;
    passes += k_passes;
    std::printf("K=%d LL %.10f hits %d/%zu converged %d distinct %d iterations(best) %lld passes(all) %lld\n",
                m.classes, m.loglik, m.best_hits, m.starts.size(), m.converged_starts,
                m.distinct_maxima, m.iterations, k_passes);
  }
  const double read_s = std::chrono::duration<double>(t1 - t0).count();
  const double fit_s = std::chrono::duration<double>(t2 - t1).count();
  std::printf("patterns %zu items %zu read %.3f s fit %.3f s passes %lld\n",
              data.num_patterns(), data.num_items(), read_s, fit_s, passes);
  return 0;
}
