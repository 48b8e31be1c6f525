// The report page's reading of the results document.
#include "analysis/report/internal/document.h"

#include <algorithm>
#include <cmath>

#include "analysis/output/report_text.h"

namespace analysis::report_page {

using report_text::Get;
using report_text::Integer;
using report_text::Number;

// Scans the models in document order and returns the address of the first whose integer "classes"
// equals the request, so a repeated count resolves to the earlier model. The pointer points into
// `results` and lives only as long as it does.
const json* ModelWith(const json& results, long long classes) {
  for (const json& m : report_text::Models(results)) {
    if (Integer(m, "classes") == classes) return &m;
  }
  return nullptr;
}

// Prefers "probabilities" and falls back to "category_probabilities" when the first is absent, not
// an array, empty, or has no array as its first row. The count is that first row's length, so
// [[0.2, 0.9, 0.4], ...] gives 3.
int ItemCount(const json& model) {
  const json* p = Get(model, "probabilities");
  if (p == nullptr || !p->is_array() || p->empty() || !(*p)[0].is_array()) {
    p = Get(model, "category_probabilities");
  }
  if (p == nullptr || !p->is_array() || p->empty() || !(*p)[0].is_array()) return 0;
  return static_cast<int>((*p)[0].size());
}

// The result always has exactly `length` entries. Positions past the array's end, or every
// position when the key is missing, stay empty, and entries beyond `length` are ignored.
std::vector<std::optional<double>> Vector(const json& model, const char* key, int length) {
  std::vector<std::optional<double>> out(static_cast<std::size_t>(length));
  const json* v = Get(model, key);
  if (v == nullptr || !v->is_array()) return out;
  for (int i = 0; i < length && static_cast<std::size_t>(i) < v->size(); ++i) {
    out[static_cast<std::size_t>(i)] = Number(&(*v)[static_cast<std::size_t>(i)]);
  }
  return out;
}

std::vector<std::string> Strings(const json& object, const char* key) {
  std::vector<std::string> out;
  const json* v = Get(object, key);
  if (v == nullptr || !v->is_array()) return out;
  for (const json& s : *v) {
    if (s.is_string()) out.push_back(s.get<std::string>());
  }
  return out;
}

bool IsIdentified(const json& m) {
  const json* v = Get(m, "identified");
  return v == nullptr || !v->is_boolean() || v->get<bool>();
}

bool AnyUnidentified(const json& models) {
  for (const json& m : models) {
    if (!IsIdentified(m)) return true;
  }
  return false;
}

std::optional<Regression> RegressionOf(const json& model) {
  const json* reg = Get(model, "regression");
  if (reg == nullptr || !reg->is_object()) return std::nullopt;
  Regression r;
  r.classes = static_cast<int>(Integer(model, "classes").value_or(0));
  r.predictors = Strings(*reg, "predictors");
  const int P = static_cast<int>(r.predictors.size());
  r.means = Vector(*reg, "predictor_means", P);
  // One row of P empty cells per non-reference class. A missing "classes" reads as 0, and the max
  // stops the row count going negative. With 3 classes and predictors intercept and age, estimates
  // is 2 by 2.
  r.estimates.assign(static_cast<std::size_t>(std::max(r.classes - 1, 0)),
                     std::vector<std::optional<double>>(static_cast<std::size_t>(P)));
  if (const json* cs = Get(*reg, "coefficients"); cs != nullptr && cs->is_array()) {
    for (const json& c : *cs) {
      const auto k = Integer(c, "class");
      const int p = PredictorIndex(r, report_text::String(c, "predictor"));
      // Class k goes to row k minus 2, because class 1 is the reference and has no row. An entry
      // with no class, a class outside 2..classes, or an unknown predictor is skipped. A repeated
      // class and predictor keeps the later estimate.
      if (!k || *k < 2 || *k > r.classes || p < 0) continue;
      r.estimates[static_cast<std::size_t>(*k - 2)][static_cast<std::size_t>(p)] =
          Number(c, "estimate");
    }
  }
  if (const json* cv = Get(*reg, "covariates"); cv != nullptr && cv->is_array()) {
    for (const json& c : *cv) {
      Regression::Covariate v;
      v.name = report_text::String(c, "name");
      v.factor = report_text::String(c, "kind") == "factor";
      v.min = Number(c, "min");
      v.max = Number(c, "max");
      v.levels = Strings(c, "levels");
      r.covariates.push_back(std::move(v));
    }
  }
  return r;
}

int PredictorIndex(const Regression& r, const std::string& name) {
  for (std::size_t p = 0; p < r.predictors.size(); ++p) {
    if (r.predictors[p] == name) return static_cast<int>(p);
  }
  return -1;
}

std::optional<std::vector<double>> ClassProbabilities(const Regression& r,
                                                      const std::vector<double>& z) {
  if (r.classes < 1 || z.size() != r.predictors.size()) return std::nullopt;
  std::vector<double> eta(static_cast<std::size_t>(r.classes), 0.0);
  for (int k = 1; k < r.classes; ++k) {
    const auto& row = r.estimates[static_cast<std::size_t>(k - 1)];
    double sum = 0.0;
    for (std::size_t p = 0; p < z.size(); ++p) {
      if (!row[p]) return std::nullopt;
      sum += *row[p] * z[p];
    }
    eta[static_cast<std::size_t>(k)] = sum;
  }
  // Subtracting the largest predictor keeps every exp term at most 1 and the total at least 1, so
  // nothing overflows. With eta 0 and ln 3, the terms are 1/3 and 1, giving 0.25 and 0.75.
  const double top = *std::max_element(eta.begin(), eta.end());
  double total = 0.0;
  for (double& e : eta) total += (e = std::exp(e - top));
  for (double& e : eta) e /= total;
  return eta;
}

// This pass covers every covariate before any factor is tried, so a usable numeric covariate wins
// even when a factor is listed before it.
int PlottedCovariate(const Regression& r) {
  for (std::size_t c = 0; c < r.covariates.size(); ++c) {
    const auto& v = r.covariates[c];
    if (!v.factor && v.min && v.max && *v.min < *v.max && PredictorIndex(r, v.name) >= 0) {
      return static_cast<int>(c);
    }
  }
  for (std::size_t c = 0; c < r.covariates.size(); ++c) {
    const auto& v = r.covariates[c];
    if (!v.factor || v.levels.size() < 2) continue;
    bool all = true;
    for (std::size_t l = 1; l < v.levels.size(); ++l) {
      // Level 0 is the reference and has no column; every other level needs its own name=level
      // column. A factor gender with levels f and m needs only gender=m.
      all = all && PredictorIndex(r, v.name + "=" + v.levels[l]) >= 0;
    }
    if (all) return static_cast<int>(c);
  }
  return -1;
}

std::string NoClassProbabilityPlot(const json& model) {
  const std::optional<Regression> r = RegressionOf(model);
  if (!r) return "the class regression of this model was not estimated (see the warnings)";
  if (PlottedCovariate(*r) < 0) {
    return "the regression has no numeric covariate with a range of values and no factor with "
           "two levels or more to plot against";
  }
  return "a coefficient or a covariate's mean it needs is not available";
}

}  // namespace analysis::report_page
