// analysis: the nonparametric bootstrap of all three steps of a three-step
// class regression, and of the distal outcomes' class estimates.
//
// The standard errors of FitThreeStep take step 1 as known.  Resampling
// the rows and redoing every step puts step 1's uncertainty (the item
// probabilities, hence the posteriors and the classification errors D)
// into the spread of the replicates' coefficients.
//
// Replicate b of the K-class model:
//  1. draws N rows with replacement from the rows step 1 was fitted to (N
//     the rows, or the sum of their frequency weights: a row of weight w
//     is w rows); a row drawn c times weighs c in the replicate, with its
//     answers, covariates and distal outcomes;
//  2. refits step 1 by EM from the model's own estimates, which keeps the
//     replicate's classes close to the original ones;
//  3. matches the replicate's classes to the model's by the permutation
//     with the smallest sum of squared differences of item probabilities
//     (every permutation up to kExhaustiveMatch classes, greedily beyond),
//     counting the replicates where that is not the identity;
//  4. assigns the rows drawn (step 2) and fits step 3 with the model's
//     correction and assignment; the distal outcomes by BCH.
// Its draws come from pcg64 on a stream that depends only on (seed, K, b),
// with a salt of its own, so the replicates are not those of the
// parametric bootstrap and are the same for every thread count.
//
// A replicate whose step 1, 2 or 3 fails (EM breaks down, a factor level
// not drawn leaves a column of zeros, D singular for BCH) or whose step 3
// does not converge is left out and counted as failed; one whose step 3
// separates the classes or empties one (coefficients running off) is left
// out and counted as separated.  Per
// coefficient: the standard deviation of the replicates left (divisor
// B' - 1) and the 2.5% and 97.5% percentiles (linear interpolation
// between order statistics, R's quantile type 7).
#ifndef ZUK_ANALYSIS_STRUCTURAL_THREE_STEP_BOOTSTRAP_H_
#define ZUK_ANALYSIS_STRUCTURAL_THREE_STEP_BOOTSTRAP_H_

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "analysis/common/result.h"
#include "analysis/data/dataset.h"
#include "analysis/engine/em.h"
#include "analysis/model/model.h"
#include "analysis/structural/covariate_design.h"
#include "analysis/structural/three_step.h"

namespace analysis {

// Classes matched by trying every permutation up to this many, greedily
// beyond (8! = 40320 sums of K costs each).
inline constexpr int kExhaustiveMatch = 8;

struct ThreeStepBootstrapSettings {
  int replicates = 0;  // B
  std::uint64_t seed = 1;
  EmOptions em;        // em.threads is ignored: `threads` spreads replicates
  int threads = 0;     // 0: every core
  ThreeStepOptions options;  // the correction and assignment of the model
};

// The spread of one figure over the replicates that succeeded: standard
// deviation and percentile 95% interval; NaN with fewer than 2.
struct BootstrapSpread {
  double se = 0.0;
  double lower = 0.0;
  double upper = 0.0;
};
BootstrapSpread SpreadOf(std::span<const double> values);

// A distal outcome's class estimates over the replicates.
struct DistalBootstrap {
  int replicates = 0;  // B asked for
  int used = 0;    // replicates with estimates
  int failed = 0;  // replicates whose step 1 refitted but BCH failed
  // Numeric: per class, of the mean and of the sd; categorical: per class
  // and category ([k * categories + r]), of the proportion.
  std::vector<BootstrapSpread> means, sds, proportions;
};

struct ThreeStepBootstrap {
  int classes = 0;
  int replicates = 0;   // B asked for
  int used = 0;         // replicates in the spreads of the coefficients
  int failed = 0;       // a step failed, or step 3 did not converge
  int separated = 0;    // step 3 separated the classes
  int relabelled = 0;   // classes matched by a permutation other than the identity
  // Per coefficient, in LogitFit's layout (NaN when fewer than 2
  // replicates were used; empty for K = 1).
  std::vector<BootstrapSpread> coefficients;
  // Per distal outcome of the data set, in order.
  std::vector<DistalBootstrap> distal;
  std::vector<std::string> notes;
};

// The permutation that matches the classes of `replicate` to those of
// `original` (same shape): order[k] is the replicate's class that is the
// original's class k, the one that minimises the sum over classes and
// item values of squared differences of item probabilities.
std::vector<int> MatchClasses(const Parameters& original, const Parameters& replicate);

// Progress: called from the calling thread with the replicates done and
// the replicates in all (weighted by class count).
using ThreeStepBootstrapProgressFn = std::function<void(long long done, long long total)>;

// Bootstraps every model of `models` (fitted to `data` without
// covariates) with K >= 2: steps 1-3 for the regression on `design`, and
// the BCH estimates of data.distal.  Returns one outcome per model (K = 1:
// nothing run).  Fails only on settings that cannot be run (B < 1), and
// with a kCancelled error when settings.em.cancel is raised.
Result<std::vector<ThreeStepBootstrap>> BootstrapThreeStep(
    const Dataset& data, const std::vector<const Parameters*>& models,
    const CovariateDesign& design, const ThreeStepBootstrapSettings& settings,
    const ThreeStepBootstrapProgressFn& progress = {});

}  // namespace analysis

#endif  // ZUK_ANALYSIS_STRUCTURAL_THREE_STEP_BOOTSTRAP_H_
