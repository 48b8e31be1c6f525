// Wall time of the model diagnostics on a large simulated data set.
//
//   diagnostics_bench ROWS ITEMS CLASSES [THREADS]
//
// Rows come from a CLASSES-class model with item probabilities drawn in
// [0.1, 0.9]; the diagnostics are computed for that model (the cost does
// not depend on how well it fits).  Prints the time of the whole
// computation and of its parts (without standard errors, without anything
// but the posteriors and classification).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <pcg_random.hpp>

#include "analysis/data/dataset.h"
#include "analysis/inference/diagnostics.h"
#include "analysis/model/model.h"

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: diagnostics_bench ROWS ITEMS CLASSES [THREADS]\n");
    return 2;
  }
  const long rows = std::atol(argv[1]);
  const int items = std::atoi(argv[2]);
  const int classes = std::atoi(argv[3]);
  const int threads = argc > 4 ? std::atoi(argv[4]) : 0;

  pcg64 gen(20251213u);
  auto uniform = [&] { return double(gen() >> 11) * 0x1.0p-53; };
  analysis::Parameters m(classes, items);
  for (int k = 0; k < classes; ++k) m.shares[k] = 1.0 / classes;
  for (double& p : m.probs) p = 0.1 + 0.8 * uniform();
  std::vector<std::string> names(items, "q");
  analysis::DatasetBuilder b(names);
  std::vector<std::uint8_t> row(items);
  for (long r = 0; r < rows; ++r) {
    const int c = static_cast<int>(uniform() * classes);
    for (int j = 0; j < items; ++j) row[j] = uniform() < m.prob(c, j) ? 1 : 0;
    b.AddRow(row, r + 2);
  }
  const analysis::Dataset data = std::move(b).Finish("bench");
  std::printf("%ld rows, %zu patterns, %d items, %d classes, %lld parameters\n",
              rows, data.num_patterns(), items, classes, m.free_parameters());

  auto time = [&](const char* what, const analysis::DiagnosticsOptions& o) {
    const auto t0 = std::chrono::steady_clock::now();
    const auto d = analysis::ComputeDiagnostics(data, m, o);
    const double s =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("%-32s %8.2f s  (%s)\n", what, s,
                d.ok() ? (d->se_note ? d->se_note->c_str() : "ok") : d.error().message.c_str());
  };
  analysis::DiagnosticsOptions all;
  all.threads = threads;
  analysis::DiagnosticsOptions no_se = all;
  no_se.standard_errors = false;
  time("without standard errors", no_se);
  time("everything", all);
  return 0;
}
