// analysis: the settings of a whole analysis, in one place.
//
// Every setting of RunAnalysis is a field here, under its documented name
// (docs/design.md, "the library's entry"; results.json's `settings` keys): the
// class counts, the starts and the EM runs, the threads, the bootstrap,
// and how the classes are regressed on covariates and distal outcomes
// estimated.  Which columns are items, covariates and distal outcomes is
// the data set's (Dataset), not a setting.  The pipeline alone turns these
// into the options of each stage it runs (the fits, the diagnostics, both
// bootstraps, the regressions), so a setting is read in one place.
#ifndef ZUK_ANALYSIS_PIPELINE_SETTINGS_H_
#define ZUK_ANALYSIS_PIPELINE_SETTINGS_H_

#include <cstdint>

#include "analysis/common/result.h"
#include "analysis/data/dataset.h"
#include "analysis/structural/three_step.h"

namespace analysis {

struct AnalysisSettings {
  // classes: every class count from min_classes to max_classes (1-20).
  int min_classes = 1;
  int max_classes = 6;
  int starts = 50;  // per class count; start 1 is the fixed start
  std::uint64_t seed = 1;
  // A start has converged when an iteration gains less log-likelihood
  // than `tolerance`; it stops unconverged after `max_iterations` passes
  // over the data.
  double tolerance = 1e-10;
  long long max_iterations = 100000;
  bool acceleration = true;  // SQUAREM (else plain EM steps)
  // Threads to use, 0 for every core; the figures are the same for any.
  int threads = 0;
  // Replicates of the parametric bootstrap per class count (0: none) and
  // the random starts of each refit; with three steps also replicates of
  // all three steps.
  int bootstrap = 0;
  int bootstrap_starts = 5;
  // Covariates (the data set's): three steps with this correction of
  // step 3, else one step (the regression inside EM).
  bool three_step = false;
  Correction correction = Correction::kMl;
  // The assignment of step 2 and of the distal outcomes' estimates.
  Assignment assignment = Assignment::kModal;
};

// Checks `settings` for `data` before anything is run: usage errors whose
// messages name the settings by their documented names (SettingText).
Status CheckSettings(const AnalysisSettings& settings, const Dataset& data);

}  // namespace analysis

#endif  // ZUK_ANALYSIS_PIPELINE_SETTINGS_H_
