// The analysis mode's fit at library level: reads a data file as zuk fit
// does (ReadDataset), fits a range of class counts and prints the best
// log-likelihood of each, the wall time and the peak memory.
//
//   fit_bench FILE [--classes A-B] [--starts S] [--threads T] [--seed N]
//             [--plain] [--id COLUMN] [--check-plain K]
//
// --check-plain K reruns the best start of K classes by plain EM (no
// acceleration, 10 million iterations at most) and prints both results.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/resource.h>

#include "analysis/data/dataset.h"
#include "analysis/engine/fit.h"
#include "analysis/data/input.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: fit_bench FILE [--classes A-B] [--starts S] [--threads T] [--seed N] [--plain] [--id COL] [--check-plain K]\n");
    return 2;
  }
  std::string path = argv[1];
  analysis::FitSettings s;
  s.min_classes = 1;
  s.max_classes = 5;
  s.starts = 100;
  std::string id;
  int check_plain = 0;  // a class count whose best start is rerun by plain EM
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
    } else if (a == "--check-plain") {
      check_plain = std::stoi(next());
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
  for (const auto& m : fit->models) {
    if (m.classes != check_plain) continue;
    // The same start by plain EM with no iteration limit to speak of.
    analysis::EmOptions plain = s.em;
    plain.acceleration = false;
    plain.max_iterations = 10000000;
    const auto t3 = std::chrono::steady_clock::now();
    const analysis::EmOutcome run = analysis::RunEm(
        data, analysis::StartingValues(m.classes, static_cast<int>(data.num_items()), s.seed,
                                       m.best_start),
        plain);
    const double plain_s =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t3).count();
    std::printf("plain EM from start %d of K=%d: LL %.10f (%lld iterations, %s, %.1f s); "
                "accelerated %.10f; relative difference %.3g\n",
                m.best_start, m.classes, run.loglik, run.iterations,
                run.converged ? "converged" : "not converged", plain_s, m.loglik,
                (m.loglik - run.loglik) / std::abs(run.loglik));
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("patterns %zu items %zu read %.3f s fit %.3f s passes %lld peak RSS %.0f MiB\n",
              data.num_patterns(), data.num_items(), read_s, fit_s, passes,
              usage.ru_maxrss / 1024.0);
  return 0;
}
