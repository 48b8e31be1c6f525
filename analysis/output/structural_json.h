// analysis: the class regression and distal outcomes of a model in
// results.json (the `regression` and `distal` keys of a model;
// docs/results-schema.md).  One writer for every way a regression is
// estimated.
#ifndef ZUK_ANALYSIS_OUTPUT_STRUCTURAL_JSON_H_
#define ZUK_ANALYSIS_OUTPUT_STRUCTURAL_JSON_H_

#include <vector>

#include <nlohmann/json.hpp>

#include "analysis/structural/class_regression.h"

namespace analysis {

nlohmann::ordered_json RegressionJson(const ClassRegression& regression);

nlohmann::ordered_json DistalJson(const std::vector<DistalResult>& outcomes);

}  // namespace analysis

#endif  // ZUK_ANALYSIS_OUTPUT_STRUCTURAL_JSON_H_
