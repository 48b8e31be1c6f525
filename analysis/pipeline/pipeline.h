// analysis: the whole analysis of one data set, from the data read to the
// results document: the fits of every class count (engine), then what each
// model says beyond its estimates (inference: standard errors,
// classification, fit tests; the bootstrap when asked for), then the
// document (output).  The command writes the files from what this returns;
// any other caller (a three-step analysis, a binding for another language)
// runs the same pipeline through this one function.
#ifndef ZUK_ANALYSIS_PIPELINE_H_
#define ZUK_ANALYSIS_PIPELINE_H_

#include <functional>
#include <optional>

#include <nlohmann/json.hpp>

#include "analysis/common/result.h"
#include "analysis/data/dataset.h"
#include "analysis/engine/fit.h"
#include "analysis/output/results_json.h"

namespace analysis {

struct Analysis {
  FitReport fit;                   // the estimates of every class count
  nlohmann::ordered_json results;  // the results document, without `files`
  // A one-step class regression (--covariates without --three-step): the
  // data the models were fitted to, the rows with every covariate grouped
  // by answers and covariate row (their posteriors are computed on it).
  // Empty otherwise: the models were fitted to the data given.
  std::optional<Dataset> fitted_data;
};

// Progress: the stage at work ("fitting", "diagnostics", "bootstrap",
// "three-step bootstrap"), the
// work done in it so far and its work in all; called from the calling
// thread.
using StageProgressFn =
    std::function<void(const char* stage, long long done, long long total)>;

// Runs the pipeline on `data` as `run` says (run.threads threads, resolved;
// the figures do not depend on it).  A raised run.settings.em.cancel stops
// it at the next check with a kCancelled error.  A model whose diagnostics
// cannot be computed keeps its estimates, and its warnings say why.
Result<Analysis> RunAnalysis(const Dataset& data, const RunDescription& run,
                             const StageProgressFn& progress = {});

}  // namespace analysis

#endif  // ZUK_ANALYSIS_PIPELINE_H_
