// The analysis mode's fit at library level: reads a data file as zuk fit
// does (ReadDataset), fits a range of class counts and prints the best
// log-likelihood of each, the wall time and the peak memory.
//
//   fit_bench FILE [--classes A-B] [--starts S] [--threads T] [--seed N]
//             [--plain] [--id COLUMN] [--items LIST] [--tolerance X]
//             [--max-iterations N] [--repeat R] [--check-plain K]
//
// --repeat R fits R times in the one process (the data read once) and
// prints each fit's wall and CPU time, then their median and range.
//
// --check-plain K reruns the best start of K classes by plain EM (no
// acceleration, 10 million iterations at most) and prints both results.
#include <algorithm>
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
#include "analysis/model/model_kinds.h"

namespace {

double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         1e-6 * static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: fit_bench FILE [--classes A-B] [--starts S] [--threads T] [--seed N] [--plain] [--id COL] [--items LIST] [--tolerance X] [--max-iterations N] [--repeat R] [--check-plain K]\n");
    return 2;
  }
  std::string path = argv[1];
  analysis::FitSettings s;
  s.min_classes = 1;
  s.max_classes = 5;
  s.starts = 100;
  std::string id;
  std::string items;
  int repeat = 1;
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
    } else if (a == "--items") {
      items = next();
    } else if (a == "--tolerance") {
      s.em.tolerance = std::stod(next());
    } else if (a == "--max-iterations") {
      s.em.max_iterations = std::stoll(next());
    } else if (a == "--repeat") {
      repeat = std::max(1, std::stoi(next()));
    } else {
      std::fprintf(stderr, "unknown option %s\n", a.c_str());
      return 2;
    }
  }
  const auto t0 = std::chrono::steady_clock::now();
  analysis::InputOptions input;
  input.id_column = id;
  input.items = items;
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
  if (repeat > 1) {
    // Each further fit alone: wall and process CPU time (user + system).
    std::vector<double> walls, cpus;
    for (int r = 0; r < repeat; ++r) {
      const double c0 = CpuSeconds();
      const auto w0 = std::chrono::steady_clock::now();
      auto again = analysis::FitClassCounts(data, s);
      const double wall =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
      const double cpu = CpuSeconds() - c0;
      if (!again || again->models.back().loglik != fit->models.back().loglik) {
        std::fprintf(stderr, "fit %d differs from the first\n", r + 1);
        return 1;
      }
      walls.push_back(wall);
      cpus.push_back(cpu);
      std::printf("fit %d wall %.4f s cpu %.4f s\n", r + 1, wall, cpu);
    }
    std::printf("fits %d wall median %.4f s (%.4f to %.4f) cpu median %.4f s (%.4f to %.4f)\n",
                repeat, Median(walls), *std::min_element(walls.begin(), walls.end()),
                *std::max_element(walls.begin(), walls.end()), Median(cpus),
                *std::min_element(cpus.begin(), cpus.end()),
                *std::max_element(cpus.begin(), cpus.end()));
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
        data, analysis::StartingValues(m.classes, analysis::CategoriesOf(data), s.seed,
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
