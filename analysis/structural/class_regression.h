// analysis: the regression of the latent class on covariates as a model
// reports it, whichever way it was estimated (in one step, inside EM, or in
// three steps from a model without covariates), and the distal outcomes of
// a model's classes.
#ifndef ZUK_ANALYSIS_STRUCTURAL_CLASS_REGRESSION_H_
#define ZUK_ANALYSIS_STRUCTURAL_CLASS_REGRESSION_H_

#include <optional>
#include <string>
#include <vector>

#include "analysis/model/model.h"
#include "analysis/structural/covariate_design.h"
#include "analysis/structural/distal.h"
#include "analysis/model/multinomial_logit.h"
#include "analysis/structural/three_step.h"
#include "analysis/structural/three_step_bootstrap.h"
#include "analysis/structural/wald.h"

namespace analysis {

// The Wald test that a covariate has no effect: all its design columns'
// coefficients, for every class but the reference, are 0.
struct CovariateTest {
  std::string covariate;
  int df = 0;
  std::optional<WaldTest> test;  // none when the covariance is not available
};

struct ClassRegression {
  std::string method;  // "one-step" or "three-step"
  // Three steps only: the correction of step 3 and the assignment of step 2.
  std::optional<Correction> correction;
  std::optional<Assignment> assignment;
  int classes = 0;
  DesignInfo design;
  // Coefficients (class k >= 2 against class 1, per predictor), covariance,
  // standard errors (NaN or empty when not available), the log-likelihood
  // of the fitted objective, iterations, convergence, separation, warnings.
  LogitFit fit;
  std::vector<CovariateTest> tests;
  // The design's and the fit's warnings, and any of the method's.
  std::vector<std::string> warnings;
  // Three steps with the bootstrap of all three: the spread of each
  // coefficient over the replicates (its standard errors include step 1's
  // uncertainty, those of `fit` do not).
  std::optional<ThreeStepBootstrap> bootstrap;
};

// One coefficient with what a table shows beside it: z = estimate / se, p
// its two-sided normal p-value, the odds ratio exp(estimate).  se, z and p
// are NaN when the standard error is not available.
struct CoefficientRow {
  int klass = 0;  // 2..K
  int predictor = 0;
  double estimate = 0.0, se = 0.0, z = 0.0, p = 0.0, odds_ratio = 0.0;
};
CoefficientRow Coefficient(const ClassRegression& r, int klass, int predictor);

// The Wald test of every covariate of `design` from `fit`'s covariance.
std::vector<CovariateTest> CovariateTests(const DesignInfo& design, const LogitFit& fit);

// Steps 2 and 3 of a three-step regression for a model's posteriors, the
// rows of `design` taken from `posteriors` ([kept row * classes], every
// kept row of the data set).  Data errors as FitThreeStep's.
Result<ClassRegression> ThreeStepRegression(const CovariateDesign& design,
                                            const std::vector<double>& row_posteriors,
                                            int classes, const ThreeStepOptions& options);

// The regression of a model whose class prior is the multinomial logit of
// the covariates (one step: estimated inside EM; model/covariate_prior.h):
// its coefficients, their covariance (`covariance`, [n * n], from the
// information over every parameter of the model; empty when it was not
// computed: no standard errors or tests), the Wald test of each covariate,
// and the warnings of FittedExtremes over the patterns' fitted priors (an
// empty class, separation: the coefficients then run off and their
// standard errors mean nothing).  `loglik`, `iterations` and `converged`
// are the model's.
ClassRegression OneStepRegression(const DesignInfo& design, const Parameters& m,
                                  const std::vector<double>& covariance, double loglik,
                                  long long iterations, bool converged);

// A distal outcome's class estimates by BCH.
struct DistalResult {
  std::string name;
  bool categorical = false;
  std::vector<std::string> categories;  // categorical: the levels
  Assignment assignment = Assignment::kModal;
  long long rows_used = 0;
  long long rows_missing = 0;
  std::optional<NumericDistal> numeric;
  std::optional<CategoricalDistal> proportions;
  std::vector<std::string> warnings;  // the estimates' or why there are none
  // With the bootstrap of all three steps: the estimates' spread over its
  // replicates.
  std::optional<DistalBootstrap> bootstrap;
};

// The BCH estimates of `column` (a numeric or factor column of the data
// set, one value per kept row) for a model's per-row posteriors.  A failure
// leaves the estimates empty and says why in the warnings.
DistalResult DistalOutcome(const ExtraColumn& column, const std::vector<double>& row_posteriors,
                           const std::vector<double>& row_weights, int classes,
                           Assignment assignment);

const char* CorrectionName(Correction c);   // "ml", "bch", "none"
const char* AssignmentName(Assignment a);   // "modal", "proportional"

}  // namespace analysis

#endif  // ZUK_ANALYSIS_STRUCTURAL_CLASS_REGRESSION_H_
