// analysis: the whole analysis of one data set in one call, the library's
// entry: the fits of every class count (engine), then what each model says
// beyond its estimates (inference: posteriors, standard errors,
// classification, fit tests; the bootstrap when asked for), then the
// regression on covariates and the distal outcomes (structural), then the
// recommendation.  It returns the typed result (analysis.h) and does no
// file or console I/O: the command writes the files from what this
// returns, and any other caller (a binding for another language) runs the
// same pipeline through this one function.
#ifndef ZUK_ANALYSIS_PIPELINE_H_
#define ZUK_ANALYSIS_PIPELINE_H_

#include <atomic>
#include <functional>

#include "analysis/common/result.h"
#include "analysis/data/dataset.h"
#include "analysis/pipeline/analysis.h"
#include "analysis/pipeline/settings.h"

namespace analysis {

// Progress: the stage at work ("fitting", "diagnostics", "bootstrap",
// "three-step bootstrap"), the work done in it so far and its work in all;
// called from the calling thread.
using StageProgressFn =
    std::function<void(const char* stage, long long done, long long total)>;

// What the caller controls while a run goes on, beside its settings.
struct RunControl {
  StageProgressFn progress;  // or empty
  // The caller's cancellation flag (a signal handler may raise it), or
  // null: once raised, the run stops at its next check with a kCancelled
  // error.
  const std::atomic<bool>* cancel = nullptr;
};

// Runs the whole analysis of `data` as `settings` say; the figures do not
// depend on the thread count.  Usage errors: settings that CheckSettings
// refuses, and those of FitClassCounts (more classes than the data have
// distinct patterns).  Data errors: covariates that cannot be used, a
// class count every start of which failed.  A model whose diagnostics,
// regression or distal estimates cannot be computed keeps its estimates,
// and its warnings say why.
Result<Analysis> RunAnalysis(const Dataset& data, const AnalysisSettings& settings,
                             const RunControl& control = {});

}  // namespace analysis

#endif  // ZUK_ANALYSIS_PIPELINE_H_
