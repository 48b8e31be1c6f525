// analysis: results.json, the machine-readable record of a `zuk fit` run
// (docs/results-schema.md describes every key).
//
// The document is a function of the data, the settings and the fits only:
// it holds no timings, and nothing in it depends on the number of threads
// except the two keys that record the invocation (`command` and
// `settings.threads`).
#ifndef ZUK_ANALYSIS_RESULTS_JSON_H_
#define ZUK_ANALYSIS_RESULTS_JSON_H_

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "analysis/data/dataset.h"
#include "analysis/engine/fit.h"
#include "analysis/structural/class_regression.h"

namespace analysis {

// What the document records about the invocation.
struct RunDescription {
  std::vector<std::string> command;  // the arguments after `zuk`, from "fit"
  FitSettings settings;
  int threads = 1;  // the threads used (resolved, never 0)
  int bootstrap = 0;
  int bootstrap_starts = 5;
  // How covariates (the data set's) are regressed on and distal outcomes
  // estimated; unused when the data set has neither.
  RegressionSettings regression;
};

// The results document.  `model_extras`, when not empty, holds one object
// per model (in the order of fit.models) whose keys are merged into that
// model's object: the figures computed after the fit (standard errors,
// classification, fit tests, bootstrap).  Their keys are present as null
// until given; a "warnings" list in an extra is appended to the model's.
// The manifest (`files`) is the command's to add, once the names of the
// files are known.
nlohmann::ordered_json ResultsJson(
    const RunDescription& run, const Dataset& data, const FitReport& fit,
    const std::vector<nlohmann::json>& model_extras = {});

// The document's `data` object: what was read.
nlohmann::ordered_json DataJson(const Dataset& data);

// The warning that the lowest BIC is at `top`, the largest class count
// fitted (the range starting at `lowest`), below `allowed`, the most the
// data allow: more classes may have lower BIC still.
std::string MoreClassesWarning(int lowest, int top, int allowed);

// The warnings about the run as a whole: dropped rows, and what the reader
// noticed in the data file.
std::vector<std::string> DataWarnings(const Dataset& data);

}  // namespace analysis

#endif  // ZUK_ANALYSIS_RESULTS_JSON_H_
