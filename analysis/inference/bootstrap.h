// analysis: the parametric bootstrap of a range of fitted class counts.
//
// For each class count K: the bootstrap p-value of G-squared (data
// simulated from the K-class fit, refitted with K classes) and the
// bootstrap likelihood-ratio test of K - 1 against K classes (data
// simulated from the (K-1)-class fit, refitted with K - 1 and K classes).
// The data simulated from the K-class fit serve both the G-squared
// bootstrap of K and the likelihood-ratio test of K + 1: each test sees
// replicates drawn from its own null model, so sharing them leaves both
// tests correct (their p-values are merely not independent of each other).
//
// Replicate b of the K-class model draws from PCG's pcg64 on a stream that
// depends only on (seed, K, b), so the results are the same for every
// thread count.  docs/analysis.md gives the conventions.
#ifndef ZUK_ANALYSIS_BOOTSTRAP_H_
#define ZUK_ANALYSIS_BOOTSTRAP_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "analysis/data/dataset.h"
#include "analysis/engine/fit.h"
#include "analysis/common/result.h"

namespace analysis {

struct BootstrapSettings {
  int replicates = 0;  // B
  int starts = 5;      // random starts per refit, besides the model-based one
  std::uint64_t seed = 1;
  EmOptions em;        // em.threads is ignored: `threads` spreads replicates
  int threads = 0;     // 0: every core
};

// The bootstrap of one class count.
struct BootstrapOutcome {
  int classes = 0;
  int replicates = 0;  // B asked for
  std::optional<double> g2_p;
  std::optional<double> blrt_lr;  // 2 (LL_K - LL_{K-1}) of the observed fits
  std::optional<double> blrt_p;
  // The replicates' statistics in replicate order (empty when the test was
  // not run; NaN for a replicate whose refit failed).
  std::vector<double> g2_replicates;
  std::vector<double> lr_replicates;
  std::vector<std::string> notes;
};

// Progress: called from the calling thread with the work done so far and
// the work in all.  A replicate's work is the class counts it refits (K,
// and K + 1 when it serves the likelihood-ratio test of K + 1), so the
// share done tracks the time spent.
using BootstrapProgressFn = std::function<void(long long done, long long total)>;

// Runs the bootstrap for every model of `fit` (fitted to `data`); returns
// one outcome per model, in the same order.  Fails only on settings that
// cannot be run (B < 1, negative starts), and with a kCancelled error when
// settings.em.cancel is raised.
Result<std::vector<BootstrapOutcome>> RunBootstrap(
    const Dataset& data, const FitReport& fit, const BootstrapSettings& settings,
    const BootstrapProgressFn& progress = {});

// The bootstrap p-value of `observed` among `replicates` (NaN entries, the
// failed replicates, left out): (1 + #{T_b >= T}) / (1 + B), where a
// replicate within 1e-7 * max(1, |T|) below T counts as a tie, and ties
// count as at least as large.  Null when no replicate is left.
std::optional<double> BootstrapPValue(std::span<const double> replicates,
                                      double observed);

// The `bootstrap` object of a model in results.json: replicates, g2_p,
// blrt_lr, blrt_p and notes.
nlohmann::json BootstrapJson(const BootstrapOutcome& b);

}  // namespace analysis

#endif  // ZUK_ANALYSIS_BOOTSTRAP_H_
