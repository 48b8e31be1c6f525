// A class regression as reported: coefficients with z, p and odds ratios,
// Wald tests per covariate, the three-step path, and distal outcomes.
#include "analysis/structural/class_regression.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace analysis {

// A value outside the three enumerators gives an empty string.
const char* CorrectionName(Correction c) {
  switch (c) {
    case Correction::kMl: return "ml";
    case Correction::kBch: return "bch";
    case Correction::kNone: return "none";
  }
  return "";
}

// Every value other than kModal is named "proportional".
const char* AssignmentName(Assignment a) {
  return a == Assignment::kModal ? "modal" : "proportional";
}

CoefficientRow Coefficient(const ClassRegression& r, int klass, int predictor) {
  CoefficientRow row;
  row.klass = klass;
  row.predictor = predictor;
  row.estimate = r.fit.coefficient(klass - 1, predictor);
  row.odds_ratio = std::exp(row.estimate);
  // Standard errors are stored only for classes 2..K, P per class. Example: with P = 3, class 3
  // and predictor 1 give index 1 * 3 + 1 = 4.
  const std::size_t at = static_cast<std::size_t>(klass - 2) * r.fit.predictors + predictor;
  const double se = at < r.fit.standard_errors.size()
                        ? r.fit.standard_errors[at]
                        : std::numeric_limits<double>::quiet_NaN();
  // A standard error that is missing, not positive or not finite becomes NaN, so z and p are NaN
  // too rather than being reported as a number.
  row.se = se > 0 && std::isfinite(se) ? se : std::numeric_limits<double>::quiet_NaN();
  row.z = row.estimate / row.se;
  // Two-sided: P(|Z| > |z|) = erfc(|z| / sqrt 2).
  row.p = std::erfc(std::fabs(row.z) / std::sqrt(2.0));
  return row;
}

// Each covariate's test uses one row of L per non-reference class and per design column, and picks
// coefficient k * P + p. Example: 3 classes, P = 4, and a covariate with columns 1 and 2 give df 4
// and select coefficients 1, 2, 5 and 6. When the covariance is not n by n, or the Wald test
// fails, the test keeps its default value.
std::vector<CovariateTest> CovariateTests(const DesignInfo& design, const LogitFit& fit) {
  std::vector<CovariateTest> tests;
  const int P = fit.predictors, n = (fit.classes - 1) * P;
  for (const CovariateSummary& c : design.covariates) {
    CovariateTest t;
    t.covariate = c.name;
    t.df = (fit.classes - 1) * c.predictors;
    if (fit.covariance.size() == static_cast<std::size_t>(n) * n) {
      // One row of L per class and design column of the covariate.
      std::vector<double> L(static_cast<std::size_t>(t.df) * n, 0.0);
      int row = 0;
      for (int k = 0; k + 1 < fit.classes; ++k) {
        for (int p = c.first_predictor; p < c.first_predictor + c.predictors; ++p) {
          L[static_cast<std::size_t>(row++) * n + k * P + p] = 1.0;
        }
      }
      Result<WaldTest> w = Wald(fit.coefficients, fit.covariance, L, t.df);
      if (w) t.test = *w;
    }
    tests.push_back(std::move(t));
  }
  return tests;
}

Result<ClassRegression> ThreeStepRegression(const CovariateDesign& design,
                                            const std::vector<double>& row_posteriors,
                                            int classes, const ThreeStepOptions& options) {
  // The posterior rows kept by the design are gathered into one block, K values per row: with K =
  // 3, row 5 takes entries 15 to 17. A failed fit returns its error unchanged. The warnings list
  // the design's warnings first, then the fit's.
  const std::size_t K = static_cast<std::size_t>(classes);
  Posteriors po;
  po.rows = static_cast<int>(design.rows.size());
  po.classes = classes;
  po.p.reserve(design.rows.size() * K);
  for (const std::size_t r : design.rows) {
    po.p.insert(po.p.end(), row_posteriors.begin() + static_cast<std::ptrdiff_t>(r * K),
                row_posteriors.begin() + static_cast<std::ptrdiff_t>((r + 1) * K));
  }
  po.weights = design.problem.weights;
  Result<ThreeStepFit> fit = FitThreeStep(po, design.problem, options);
  if (!fit) return fit.error();
  ClassRegression out;
  out.method = "three-step";
  out.correction = options.correction;
  out.assignment = options.assignment;
  out.classes = classes;
  out.design = design.info;
  out.fit = std::move(fit->logit);
  out.tests = CovariateTests(out.design, out.fit);
  out.warnings = design.info.warnings;
  out.warnings.insert(out.warnings.end(), out.fit.warnings.begin(), out.fit.warnings.end());
  return out;
}

ClassRegression OneStepRegression(const DesignInfo& design, const Parameters& m,
                                  const std::vector<double>& covariance, double loglik,
                                  long long iterations, bool converged) {
  ClassRegression out;
  out.method = "one-step";
  out.classes = m.classes;
  out.design = design;
  LogitFit& fit = out.fit;
  const int P = m.design->predictors;
  // Only classes 2..K have coefficients, so n counts (K - 1) times P parameters.
  const int n = (m.classes - 1) * P;
  fit.predictors = P;
  fit.classes = m.classes;
  fit.coefficients = m.coefficients;
  fit.loglik = loglik;
  // The iteration count is capped at 2^30 so it always fits in an int.
  fit.iterations = static_cast<int>(std::min<long long>(iterations, 1LL << 30));
  fit.converged = converged;
  // A covariance of the wrong size is ignored, and the fit is left with no standard errors.
  // Negative diagonal entries are raised to 0 before the square root.
  if (covariance.size() == static_cast<std::size_t>(n) * n) {
    fit.covariance = covariance;
    fit.standard_errors.resize(n);
    for (int j = 0; j < n; ++j) {
      fit.standard_errors[j] = std::sqrt(std::max(0.0, covariance[std::size_t(j) * n + j]));
    }
  }
  MarkFittedExtremes(m.design->rows.data(), m.design->weights.data(), m.design->patterns(),
                     &fit);
  if (!converged) fit.warnings.push_back("the best start did not converge");
  out.tests = CovariateTests(out.design, out.fit);
  out.warnings = design.warnings;
  out.warnings.insert(out.warnings.end(), fit.warnings.begin(), fit.warnings.end());
  return out;
}

DistalResult DistalOutcome(const ExtraColumn& column, const std::vector<double>& row_posteriors,
                           const std::vector<double>& row_weights, int classes,
                           Assignment assignment) {
  DistalResult out;
  out.name = column.name;
  out.categorical = column.factor;
  out.categories = column.levels;
  out.assignment = assignment;
  // Rows are counted from the codes for a categorical outcome and from the values otherwise.
  // rows_used is that count minus the missing rows.
  const std::size_t R = column.factor ? column.codes.size() : column.values.size();
  out.rows_missing = static_cast<long long>(column.missing);
  out.rows_used = static_cast<long long>(R - column.missing);
  Posteriors po;
  po.rows = static_cast<int>(R);
  po.classes = classes;
  po.p = row_posteriors;
  po.weights = row_weights;
  // BCH weights come from the row posteriors and the assignment rule. Any failure returns the
  // result with its name and counts filled in, a warning, and no estimates.
  Result<std::vector<double>> bch = BchWeights(po, assignment);
  if (!bch) {
    out.warnings.push_back("distal outcome " + column.name + ": no estimates: " +
                           bch.error().message);
    return out;
  }
  if (column.factor) {
    Result<CategoricalDistal> d = BchCategoricalDistal(
        column.codes, static_cast<int>(column.levels.size()), *bch, row_weights, classes);
    if (!d) {
      out.warnings.push_back("distal outcome " + column.name + ": no estimates: " +
                             d.error().message);
      return out;
    }
    out.proportions = std::move(*d);
    // On success, the list of warnings is replaced by the estimate's own warnings.
    out.warnings = out.proportions->warnings;
  } else {
    Result<NumericDistal> d = BchNumericDistal(column.values, *bch, row_weights, classes);
    if (!d) {
      out.warnings.push_back("distal outcome " + column.name + ": no estimates: " +
                             d.error().message);
      return out;
    }
    out.numeric = std::move(*d);
    out.warnings = out.numeric->warnings;
  }
  return out;
}

}  // namespace analysis
