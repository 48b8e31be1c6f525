// The `regression` and `distal` keys of a model.
#include "analysis/output/structural_json.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace analysis {
namespace {

using Json = nlohmann::ordered_json;

// JSON has no NaN or infinity, so these are written as null.
Json Number(double x) { return std::isfinite(x) ? Json(x) : Json(nullptr); }

Json TestJson(const WaldTest& t) {
  Json j;
  j["statistic"] = Number(t.statistic);
  j["df"] = t.df;
  j["p"] = Number(t.p);
  return j;
}

// Without tests, `overall` is null and `pairs` is an empty array, so both keys are always present.
Json Tests(const std::optional<EqualityTests>& tests) {
  Json overall = nullptr;
  Json pairs = Json::array();
  if (tests) {
    overall = TestJson(tests->overall);
    for (const PairTest& p : tests->pairs) {
      Json j;
      // Class indices are stored 0-based and written 1-based: a = 0 and b = 2 give [1, 3].
      j["classes"] = {p.a + 1, p.b + 1};
      j["statistic"] = Number(p.test.statistic);
      j["df"] = p.test.df;
      j["p"] = Number(p.test.p);
      pairs.push_back(std::move(j));
    }
  }
  Json j;
  j["overall"] = std::move(overall);
  j["pairs"] = std::move(pairs);
  return j;
}

// Copies one member, chosen by a pointer to member, from s[from] up to s[from + count − 1]. The
// caller must keep that range inside `s`.
Json SpreadArray(const std::vector<BootstrapSpread>& s, std::size_t from, std::size_t count,
                 double BootstrapSpread::*field) {
  Json a = Json::array();
  for (std::size_t i = from; i < from + count; ++i) a.push_back(Number(s[i].*field));
  return a;
}

// A spread's standard error and interval as the keys PREFIXse, PREFIXlower
// and PREFIXupper, each null without a spread.
void PutSpread(Json& j, const std::string& prefix, const BootstrapSpread* s) {
  // With an empty prefix, the keys are plainly se, lower and upper.
  j[prefix + "se"] = s ? Number(s->se) : Json(nullptr);
  j[prefix + "lower"] = s ? Number(s->lower) : Json(nullptr);
  j[prefix + "upper"] = s ? Number(s->upper) : Json(nullptr);
}

Json RegressionBootstrapJson(const ThreeStepBootstrap& b, const ClassRegression& r) {
  Json j;
  j["replicates"] = b.replicates;
  j["used"] = b.used;
  j["failed"] = b.failed;
  j["separated"] = b.separated;
  j["relabelled"] = b.relabelled;
  Json coefficients = Json::array();
  const std::size_t P = r.design.predictors.size();
  // Coefficients are stored flat, class by class from class 2 (class 1 is the reference): the
  // index is (k − 2)·P + p. With P = 3, class 3 and predictor 1 is index 4. An empty store gives
  // an empty array.
  for (int k = 2; k <= r.classes && !b.coefficients.empty(); ++k) {
    for (std::size_t p = 0; p < P; ++p) {
      const BootstrapSpread& s = b.coefficients[std::size_t(k - 2) * P + p];
      Json c;
      c["class"] = k;
      c["predictor"] = r.design.predictors[p];
      PutSpread(c, "", &s);
      coefficients.push_back(std::move(c));
    }
  }
  j["coefficients"] = std::move(coefficients);
  j["notes"] = b.notes;
  return j;
}

Json DistalBootstrapJson(const DistalBootstrap& b, const DistalResult& d) {
  Json j;
  j["replicates"] = b.replicates;
  j["used"] = b.used;
  j["failed"] = b.failed;
  Json classes = Json::array();
  // For a categorical outcome, the class count is the flat proportion store divided by the number
  // of categories. For example, 12 spreads over 4 categories give 3 classes; the max with 1 avoids
  // dividing by zero. A numeric outcome uses the length of `means`, and `sds` is indexed with the
  // same k.
  const std::size_t K = d.categorical ? b.proportions.size() / std::max<std::size_t>(1, d.categories.size())
                                      : b.means.size();
  const std::size_t R = d.categories.size();
  for (std::size_t k = 0; k < K; ++k) {
    Json c;
    c["class"] = k + 1;
    // Every key in every class's entry, null where it does not apply.
    const bool numeric = !d.categorical;
    PutSpread(c, "mean_", numeric ? &b.means[k] : nullptr);
    PutSpread(c, "sd_", numeric ? &b.sds[k] : nullptr);
    c["proportions_se"] =
        numeric ? Json(nullptr) : SpreadArray(b.proportions, k * R, R, &BootstrapSpread::se);
    c["proportions_lower"] =
        numeric ? Json(nullptr) : SpreadArray(b.proportions, k * R, R, &BootstrapSpread::lower);
    c["proportions_upper"] =
        numeric ? Json(nullptr) : SpreadArray(b.proportions, k * R, R, &BootstrapSpread::upper);
    classes.push_back(std::move(c));
  }
  j["classes"] = std::move(classes);
  return j;
}

}  // namespace

nlohmann::ordered_json RegressionJson(const ClassRegression& r) {
  Json j;
  j["method"] = r.method;
  j["correction"] = r.correction ? Json(CorrectionName(*r.correction)) : Json(nullptr);
  j["assignment"] = r.assignment ? Json(AssignmentName(*r.assignment)) : Json(nullptr);
  // Class 1 is always the reference, so coefficients below run from class 2 to `classes`, one row
  // per predictor.
  j["reference_class"] = 1;
  j["rows_used"] = r.design.rows_used;
  j["rows_left_out"] = r.design.rows_left_out;
  Json covariates = Json::array();
  for (const CovariateSummary& c : r.design.covariates) {
    Json cj;
    cj["name"] = c.name;
    cj["kind"] = c.factor ? "factor" : "numeric";
    // Every key in every entry, null where it does not apply.
    Json shares = Json::array();
    for (const double v : c.level_shares) shares.push_back(Number(v));
    cj["mean"] = c.factor ? Json(nullptr) : Number(c.mean);
    cj["min"] = c.factor ? Json(nullptr) : Number(c.min);
    cj["max"] = c.factor ? Json(nullptr) : Number(c.max);
    cj["levels"] = c.factor ? Json(c.levels) : Json(nullptr);
    cj["level_shares"] = c.factor ? std::move(shares) : Json(nullptr);
    covariates.push_back(std::move(cj));
  }
  j["covariates"] = std::move(covariates);
  j["predictors"] = r.design.predictors;
  Json means = Json::array();
  for (const double m : r.design.predictor_means) means.push_back(Number(m));
  j["predictor_means"] = std::move(means);
  Json coefficients = Json::array();
  const int P = static_cast<int>(r.design.predictors.size());
  for (int k = 2; k <= r.classes; ++k) {
    for (int p = 0; p < P; ++p) {
      const CoefficientRow row = Coefficient(r, k, p);
      Json c;
      c["class"] = k;
      c["predictor"] = r.design.predictors[p];
      c["estimate"] = Number(row.estimate);
      c["se"] = Number(row.se);
      c["z"] = Number(row.z);
      c["p"] = Number(row.p);
      c["odds_ratio"] = Number(row.odds_ratio);
      coefficients.push_back(std::move(c));
    }
  }
  j["coefficients"] = std::move(coefficients);
  Json tests = Json::array();
  for (const CovariateTest& t : r.tests) {
    Json tj;
    tj["covariate"] = t.covariate;
    tj["statistic"] = t.test ? Number(t.test->statistic) : Json(nullptr);
    tj["df"] = t.df;
    tj["p"] = t.test ? Number(t.test->p) : Json(nullptr);
    tests.push_back(std::move(tj));
  }
  j["tests"] = std::move(tests);
  j["loglik"] = Number(r.fit.loglik);
  j["iterations"] = r.fit.iterations;
  j["converged"] = r.fit.converged;
  j["separation"] = r.fit.separation;
  Json empty = Json::array();
  // Empty classes are stored 0-based and written 1-based.
  for (const int k : r.fit.empty_classes) empty.push_back(k + 1);
  j["empty_classes"] = std::move(empty);
  j["warnings"] = r.warnings;
  // Only with the bootstrap of all three steps, so that other runs' results
  // stay as they were.
  if (r.bootstrap) j["bootstrap"] = RegressionBootstrapJson(*r.bootstrap, r);
  return j;
}

nlohmann::ordered_json DistalJson(const std::vector<DistalResult>& outcomes) {
  Json all = Json::array();
  for (const DistalResult& d : outcomes) {
    Json j;
    j["name"] = d.name;
    j["kind"] = d.categorical ? "categorical" : "numeric";
    j["categories"] = d.categorical ? Json(d.categories) : Json(nullptr);
    j["rows_used"] = d.rows_used;
    j["rows_missing"] = d.rows_missing;
    j["method"] = "bch";
    j["assignment"] = AssignmentName(d.assignment);
    Json classes = Json::array();
    std::optional<EqualityTests> tests;
    // Every key in every class's entry, null where it does not apply.
    const int K = d.numeric ? d.numeric->classes : d.proportions ? d.proportions->classes : 0;
    for (int k = 0; k < K; ++k) {
      Json c;
      c["class"] = k + 1;
      c["mean"] = d.numeric ? Number(d.numeric->means[k]) : Json(nullptr);
      c["mean_se"] = d.numeric ? Number(d.numeric->means_se[k]) : Json(nullptr);
      c["sd"] = d.numeric ? Number(d.numeric->sds[k]) : Json(nullptr);
      c["sd_se"] = d.numeric ? Number(d.numeric->sds_se[k]) : Json(nullptr);
      // Setting the proportion keys to null first fixes their place in the ordered object.
      // Assigning them later keeps that position, so numeric and categorical entries list their
      // keys in the same order.
      c["proportions"] = nullptr;
      c["proportions_se"] = nullptr;
      if (d.proportions) {
        const CategoricalDistal& n = *d.proportions;
        Json p = Json::array(), se = Json::array();
        for (int r = 0; r < n.categories; ++r) {
          // Proportions are stored flat, class by class: class k, category r is at k·categories +
          // r.
          p.push_back(Number(n.proportions[k * n.categories + r]));
          se.push_back(Number(n.proportions_se[k * n.categories + r]));
        }
        c["proportions"] = std::move(p);
        c["proportions_se"] = std::move(se);
      }
      classes.push_back(std::move(c));
    }
    if (d.numeric) tests = d.numeric->tests;
    // When both results exist, the proportions' tests replace the numeric ones.
    if (d.proportions) tests = d.proportions->tests;
    j["classes"] = std::move(classes);
    // Tests builds one object, whose two members are moved up into the outcome's own keys.
    Json t = Tests(tests);
    j["overall"] = std::move(t["overall"]);
    j["pairs"] = std::move(t["pairs"]);
    j["warnings"] = d.warnings;
    if (d.bootstrap) j["bootstrap"] = DistalBootstrapJson(*d.bootstrap, d);
    all.push_back(std::move(j));
  }
  return all;
}

}  // namespace analysis
