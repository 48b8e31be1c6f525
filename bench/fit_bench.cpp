// The analysis mode's fit at library level: reads a data file as zuk fit
// does (ReadDataset), fits a range of class counts and prints the best
// log-likelihood of each, the wall time and the peak memory.
//
//   fit_bench FILE [--classes A-B] [--starts S] [--threads T] [--seed N]
//             [--plain] [--id COLUMN]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/resource.h>

#include "analysis/dataset.h"
#include "analysis/fit.h"
#include "analysis/input.h"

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
  std::string id;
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
  analysis::InputOptions input;
  input.id_column = id;
  analysis::Result<analysis::Dataset> read = analysis::ReadDataset(path, input);
  if (!read) {
    std::fprintf(stderr, "%s\n", read.error().message.c_str());
    return 1;
  }
  const analysis::Dataset& data = *read;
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
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("patterns %zu items %zu read %.3f s fit %.3f s passes %lld peak RSS %.0f MiB\n",
              data.num_patterns(), data.num_items(), read_s, fit_s, passes,
              usage.ru_maxrss / 1024.0);
  return 0;
}
