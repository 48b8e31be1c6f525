// analysis: the plots and the report page of a finished `zuk fit` run.
//
// Everything is rendered from the run's results document (the content of
// results.json), so the pictures show exactly the figures the JSON holds.
// Rendering never fails: a key that is missing or null (a figure that was
// not computed) is shown as not available, or its part is left out.
#ifndef ZUK_ANALYSIS_REPORT_H_
#define ZUK_ANALYSIS_REPORT_H_

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "analysis/output/report_text.h"

namespace analysis {

struct ReportFile {
  std::string name;     // file name within the output folder
  std::string content;  // the whole file
};

// profile-K.svg and classification-K.svg for every model, and
// regression-K.svg for every model of K >= 2 when the run has covariates
// (settings.covariates), then criteria.svg and report.html, in that order.
// Neither the names nor the contents depend on the thread count of the run.
std::vector<ReportFile> RenderReport(const nlohmann::json& results);

// The names of the files RenderReport returns for a run over the class
// counts min..max, with covariates or not, in the same order: what the
// command checks in the output folder before the fit.
std::vector<std::string> ReportFileNames(int min_classes, int max_classes,
                                         bool covariates = false);

// The plots on their own, as SVG documents.  `model` is one element of
// results["models"].
std::string ProfileSvg(const nlohmann::json& results,
                       const nlohmann::json& model);
std::string ClassificationSvg(const nlohmann::json& model);
std::string CriteriaSvg(const nlohmann::json& results);

// The item probabilities of `model` as a heat map: one row per item, one
// column per class (headed by its share), each cell filled with the value's
// colour on a sequential scale and labelled with the value to two decimals.
// The report shows it in place of the line profile when the profile would
// be a tangle (ProfileAsHeatmap).
std::string ItemHeatmapSvg(const nlohmann::json& results,
                           const nlohmann::json& model);

// The category profile of `model`, for items with more than two answer
// categories: one panel per class (headed by its share), in it one bar per
// item stacked from its first category at the bottom to its last at the
// top, each segment as tall as the category's probability.  Categories go
// from light to dark in their order (so the bars read in greyscale too),
// segments are outlined in white and labelled where they are tall enough,
// and the legend names the categories (one legend when every item has the
// same ones, else the bars' labels and each segment's tooltip name them).
std::string CategoryProfileSvg(const nlohmann::json& results,
                               const nlohmann::json& model);

// The predicted class probabilities P(class k | x) of the class regression
// of `model` (its "regression"): against the first numeric covariate over
// its range (a curve of 121 points from its min to its max), the other
// design columns at their means; else, when every covariate is a factor,
// at each level of the first (a point per level, joined by lines).  One
// line per class in the colours, dashes and markers of the other plots.
// "" when the model has no regression or a figure it needs is missing.
std::string ClassProbabilitySvg(const nlohmann::json& model);

// ClassProbabilitySvg as the file regression-K.svg holds it: when there is
// nothing to draw, a plot of the title and the reason in place of "".
std::string ClassProbabilityFileSvg(const nlohmann::json& model);

// Whether a model of `classes` classes and `items` items is shown as a heat
// map: from kHeatmapClasses classes, or above kHeatmapCells item
// probabilities.
inline constexpr int kHeatmapClasses = 5;
inline constexpr int kHeatmapCells = 60;
bool ProfileAsHeatmap(int classes, int items);

}  // namespace analysis

#endif  // ZUK_ANALYSIS_REPORT_H_
