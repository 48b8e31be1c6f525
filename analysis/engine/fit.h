// analysis: fitting latent class models by EM from many starts (starts.h),
// for a range of class counts, each start one EM run (em.h).  Every result
// is the same for any number of threads and on any machine.
#ifndef ZUK_ANALYSIS_FIT_H_
#define ZUK_ANALYSIS_FIT_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analysis/common/result.h"
#include "analysis/data/dataset.h"
#include "analysis/engine/em.h"
#include "analysis/engine/starts.h"
#include "analysis/model/model.h"

namespace analysis {

// The most classes a model may have.
inline constexpr int kMaxClasses = 20;

struct FitSettings {
  int min_classes = 1;
  int max_classes = 6;
  int starts = 50;  // per class count
  std::uint64_t seed = 1;
  EmOptions em;     // em.threads is ignored: `threads` below spreads the work
  int threads = 0;  // 0: every core
  // The covariate rows of the data's patterns (pattern_design.h): a class
  // prior that is a multinomial logit of the covariates; null for constant
  // shares.
  std::shared_ptr<const PatternDesign> design;
};

struct StartOutcome {
  int start = 0;  // 1-based
  double loglik = 0.0;
  long long iterations = 0;
  bool converged = false;
  bool failed = false;
  std::string failure;
};

// The fit of one class count: the best start's estimates and what the
// starts tell about them.
struct ClassCountFit {
  int classes = 0;
  Parameters estimates;  // best start, classes in canonical order
  double loglik = 0.0;
  long long iterations = 0;
  bool converged = false;  // the best start converged
  int best_start = 0;
  std::vector<StartOutcome> starts;  // in start order

  int converged_starts = 0;
  int best_hits = 0;        // starts within 1e-3 of the best LL
  bool replicated = false;  // best_hits >= 2
  int distinct_maxima = 0;  // final LLs more than 1e-3 apart
  long long npar = 0;
  // 2^J - npar - 1 where it applies (DegreesOfFreedomApply in model.h).
  std::optional<long long> df;
  double aic = 0.0;
  double bic = 0.0;
  double sabic = 0.0;
  double smallest_share = 0.0;
  std::vector<std::string> warnings;
  // Why the model is not identified, as far as the fit can tell (df < 0:
  // more free parameters than the table of response patterns can pin
  // down); the diagnostics may find more (an information matrix of lower
  // rank than the boundary estimates explain).
  std::optional<std::string> not_identified;
};

// The fits of a range of class counts.  Which model to recommend is not
// decided here: the diagnostics can find a model not identified that the
// fit could not tell (pipeline/recommendation.h decides it from both).
struct FitReport {
  std::vector<ClassCountFit> models;  // one per class count, ascending
};

// Progress: called from the thread that called FitClassCounts, with the
// work done so far and the work in all.  The work of a start is its class
// count (a pass over the data costs about that much), so the share done
// tracks the time spent better than a count of starts would.
using ProgressFn = std::function<void(long long done, long long total)>;

// Fits every class count of `settings` to `data`; every start runs to
// convergence or to max_iterations.  Usage errors: a class range outside
// 1-kMaxClasses, fewer than one start or iteration, a tolerance that is not a finite
// number >= 0, and more classes than the data have distinct response
// patterns (such classes cannot all differ).  A class count every start of
// which failed is a data error.  A run cancelled through
// settings.em.cancel stops its starts early and returns a kCancelled error.
Result<FitReport> FitClassCounts(const Dataset& data,
                                 const FitSettings& settings,
                                 const ProgressFn& progress = {});

}  // namespace analysis

#endif  // ZUK_ANALYSIS_FIT_H_
