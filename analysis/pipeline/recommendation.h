// analysis: the recommended class count of an analysis, decided once from
// the fits and the diagnostics' identification, and the warnings about the
// run as a whole.
#ifndef ZUK_ANALYSIS_PIPELINE_RECOMMENDATION_H_
#define ZUK_ANALYSIS_PIPELINE_RECOMMENDATION_H_

#include <optional>
#include <string>
#include <vector>

#include "analysis/data/dataset.h"
#include "analysis/pipeline/analysis.h"

namespace analysis {

// Settles what the analysis says of model `m` once its fit, diagnostics
// and structural results are in: not_identified is the fit's reason, else
// the diagnostics'; the warnings are the fit's, then that the diagnostics
// found it not identified (not said again when the fit had found so) or,
// without diagnostics, `diagnostics_failure` (why there are none), then
// `later` (the regression's and the distal outcomes').
void SettleModel(ModelResult& m, const std::string& diagnostics_failure,
                 const std::vector<std::string>& later);

// The class count with the lowest BIC (a finite one) among the identified
// models (ModelResult::identified: neither the fit nor the diagnostics
// found them not identified), the first of equal ones; none when no model
// is identified.
std::optional<int> RecommendedClasses(const std::vector<ModelResult>& models);

// The warnings about the run as a whole for models fitted to `fitted`
// with `recommended` recommended: DataWarnings, then that no model is
// recommended (some were fitted, none identified), or MoreClassesWarning
// (the recommendation is the largest class count of two or more fitted,
// and the data allow more).
std::vector<std::string> RunWarnings(const Dataset& fitted, const std::vector<ModelResult>& models,
                                     std::optional<int> recommended);

// The warning that the lowest BIC is at `top`, the largest class count
// fitted (the range starting at `lowest`), below `allowed`, the most the
// data allow: more classes may have lower BIC still.  It names the setting
// `classes` with a wider range (marked, setting_names.h).
std::string MoreClassesWarning(int lowest, int top, int allowed);

// The warnings about the data: dropped rows, what the reader noticed, a
// single item, a table of response patterns that no data could fill, a
// sparse one.
std::vector<std::string> DataWarnings(const Dataset& data);

}  // namespace analysis

#endif  // ZUK_ANALYSIS_PIPELINE_RECOMMENDATION_H_
