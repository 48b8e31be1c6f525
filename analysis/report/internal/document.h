// What the report page reads from a results document beyond the shared
// accessors of report_text: models by class count, the item count, vectors
// and lists of strings, identification.  Missing or null keys read as not
// available, never as an error.
#ifndef ZUK_ANALYSIS_REPORT_DOCUMENT_H_
#define ZUK_ANALYSIS_REPORT_DOCUMENT_H_

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace analysis::report_page {

using nlohmann::json;

// The model with `classes` classes, or nullptr.
const json* ModelWith(const json& results, long long classes);

// The number of items of `model` (from its probabilities, else its
// category probabilities), 0 when it has neither.
int ItemCount(const json& model);

// The first `length` numbers of the array `key` (nothing where missing).
std::vector<std::optional<double>> Vector(const json& model, const char* key, int length);

// The strings of the array `key` of `object`.
std::vector<std::string> Strings(const json& object, const char* key);

// Whether model `m` is identified (so when the key is missing), and
// whether some model of `models` is not.
bool IsIdentified(const json& m);
bool AnyUnidentified(const json& models);

// The class regression of a model (its "regression" object) as the page
// and the plot read it: class 1 the reference, a row of coefficients for
// every other class.
struct Regression {
  struct Covariate {
    std::string name;
    bool factor = false;
    std::optional<double> min, max;   // numeric
    std::vector<std::string> levels;  // factor, the first the reference
  };
  int classes = 0;
  std::vector<std::string> predictors;              // "intercept", "age", "gender=m"
  std::vector<std::optional<double>> means;         // [predictors]
  std::vector<std::vector<std::optional<double>>> estimates;  // [classes - 1][predictors]
  std::vector<Covariate> covariates;
};

// The regression of `model`, or nothing when it has none (no key, null).
std::optional<Regression> RegressionOf(const json& model);

// P(class k | x) for k = 1..K at the design row `z` (one value per
// predictor): the softmax of the linear predictors, class 1's being 0.
// Nothing when a coefficient is missing or `z` is the wrong length.
std::optional<std::vector<double>> ClassProbabilities(const Regression& r,
                                                      const std::vector<double>& z);

// The index of the predictor named `name`, or -1.
int PredictorIndex(const Regression& r, const std::string& name);

// The covariate the class probabilities are plotted against: the first
// numeric one with a range and a column of its own, else the first factor
// with at least two levels whose columns are all there; -1 when none is.
int PlottedCovariate(const Regression& r);

// Why ClassProbabilitySvg draws nothing for `model` (a sentence without
// its full stop), for the page and for the plot's file.
std::string NoClassProbabilityPlot(const json& model);

}  // namespace analysis::report_page

#endif  // ZUK_ANALYSIS_REPORT_DOCUMENT_H_
