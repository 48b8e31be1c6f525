// The parametric bootstrap at library level.
//
//   bootstrap_bench time DATAFILE [B] [STARTS] [THREADS]
//     Fits classes 1-5 with STARTS starts (default 50) and runs the
//     bootstrap with B replicates (default 100); prints the wall time of
//     each phase and the p-values.  The yardstick:
//     `bootstrap_bench time examples/lsat7.dat 100 50`.
//
//   bootstrap_bench rates SEEDS [B] [THREADS]
//     For SEEDS data sets simulated from a known 3-class model (N = 600,
//     8 items), fits 2-4 classes and counts how often the bootstrap
//     likelihood-ratio test rejects 2 against 3 classes (it should, the
//     model has 3) and does not reject 3 against 4 (at the 5% level).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <pcg_random.hpp>

#include "analysis/inference/bootstrap.h"
#include "analysis/data/dataset.h"
#include "analysis/engine/fit.h"
#include "analysis/data/input.h"

namespace {

double Seconds(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

int Time(const char* path, int replicates, int starts, int threads) {
  auto data = analysis::ReadDataset(path, {});
  if (!data.ok()) {
    std::fprintf(stderr, "%s\n", data.error().message.c_str());
    return 1;
  }
  analysis::FitSettings fs;
  fs.min_classes = 1;
  fs.max_classes = 5;
  fs.starts = starts;
  fs.threads = threads;
  auto t0 = std::chrono::steady_clock::now();
  auto fit = analysis::FitClassCounts(*data, fs);
  if (!fit.ok()) return 1;
  std::printf("fit of 1-5 classes, %d starts: %.2f s\n", starts, Seconds(t0));
  analysis::BootstrapSettings bs;
  bs.replicates = replicates;
  bs.threads = threads;
  t0 = std::chrono::steady_clock::now();
  auto boot = analysis::RunBootstrap(*data, *fit, bs);
  if (!boot.ok()) return 1;
  std::printf("bootstrap, B = %d, %d random starts per refit: %.2f s\n", replicates,
              bs.starts, Seconds(t0));
  for (const auto& b : *boot) {
    std::printf("  K=%d  G2 p %-8s BLRT LR %-9s p %s\n", b.classes,
                b.g2_p ? std::to_string(*b.g2_p).c_str() : "null",
                b.blrt_lr ? std::to_string(*b.blrt_lr).c_str() : "null",
                b.blrt_p ? std::to_string(*b.blrt_p).c_str() : "null");
  }
  return 0;
}

int Rates(int seeds, int replicates, int threads) {
  const int J = 8;
  const int N = 600;
  const double shares[3] = {0.5, 0.3, 0.2};
  const double levels[3][J] = {{0.85, 0.85, 0.8, 0.8, 0.85, 0.8, 0.85, 0.8},
                               {0.2, 0.15, 0.2, 0.15, 0.8, 0.85, 0.8, 0.85},
                               {0.15, 0.2, 0.15, 0.2, 0.15, 0.2, 0.15, 0.2}};
  int reject_2 = 0, keep_3 = 0;
  for (int s = 1; s <= seeds; ++s) {
    pcg64 rng(1000 + s);
    auto uniform = [&] { return (double(rng() >> 11) + 0.5) * 0x1p-53; };
    analysis::DatasetBuilder b(std::vector<std::string>(J, "q"));
    std::vector<std::uint8_t> row(J);
    for (int i = 0; i < N; ++i) {
      const double u = uniform();
      const int c = u < shares[0] ? 0 : u < shares[0] + shares[1] ? 1 : 2;
      for (int j = 0; j < J; ++j) row[j] = uniform() < levels[c][j] ? 1 : 0;
      b.AddRow(row, i + 2);
    }
    const analysis::Dataset data = std::move(b).Finish("simulated");
    analysis::FitSettings fs;
    fs.min_classes = 2;
    fs.max_classes = 4;
    fs.starts = 20;
    fs.seed = s;
    fs.threads = threads;
    auto fit = analysis::FitClassCounts(data, fs);
    analysis::BootstrapSettings bs;
    bs.replicates = replicates;
    bs.seed = s;
    bs.threads = threads;
    const auto t0 = std::chrono::steady_clock::now();
    auto boot = analysis::RunBootstrap(data, *fit, bs);
    const double p3 = boot->at(1).blrt_p.value();
    const double p4 = boot->at(2).blrt_p.value();
    reject_2 += p3 < 0.05;
    keep_3 += p4 >= 0.05;
    std::printf("seed %2d: BLRT p(2 vs 3) = %.4f, p(3 vs 4) = %.4f  (%.1f s)\n", s, p3, p4,
                Seconds(t0));
    std::fflush(stdout);
  }
  std::printf("2 vs 3 rejected in %d of %d; 3 vs 4 not rejected in %d of %d\n", reject_2,
              seeds, keep_3, seeds);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "time" && argc > 2) {
    return Time(argv[2], argc > 3 ? std::atoi(argv[3]) : 100,
                argc > 4 ? std::atoi(argv[4]) : 50, argc > 5 ? std::atoi(argv[5]) : 0);
  }
  if (mode == "rates" && argc > 2) {
    return Rates(std::atoi(argv[2]), argc > 3 ? std::atoi(argv[3]) : 200,
                 argc > 4 ? std::atoi(argv[4]) : 0);
  }
  std::fprintf(stderr,
               "usage: bootstrap_bench time DATAFILE [B] [STARTS] [THREADS]\n"
               "       bootstrap_bench rates SEEDS [B] [THREADS]\n");
  return 2;
}
