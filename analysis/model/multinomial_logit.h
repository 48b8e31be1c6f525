// analysis: a weighted multinomial logistic regression of class membership
// on a design matrix, with soft targets.
//
// Each row i has predictors x_i (usually an intercept and the covariates),
// a weight w_i (a frequency weight: a row of weight w counts as w identical
// rows) and targets t_ik over the K classes: the indicator of its class, a
// probability of each class, or any real numbers (the weights of BCH, which
// can be negative).  The model is
//
//   P(class k | x) = exp(x' b_k) / sum_l exp(x' b_l),   b_1 = 0,
//
// class 1 (the first column) the reference, and the fit maximises
//
//   LL(b) = sum_i w_i sum_k t_ik ln P(class k | x_i)
//
// by Newton-Raphson from b = 0 (or a given start): every step is halved
// until it lowers LL no further, so LL never falls from one iteration to the
// next.  The fit has converged when the Newton decrement g' H^-1 g / 2 (the
// gain in LL a full step promises) is below the tolerance, and that last
// step is taken too (Newton converges quadratically, so it leaves the
// estimates far closer than the tolerance).  The objective
// is concave whenever every row's targets sum to a positive number (as
// indicators, probabilities and BCH weights do), so its maximum, when it
// exists, is the only one.
//
// When the classes are (quasi-)separated by the predictors the maximum is
// at infinity: the coefficients grow with every step while LL creeps up.
// The fit then stops at the tolerance or at max_iterations with
// `separation` set and a warning, never with a NaN.  So it does when a
// class has targets of 0 (or next to 0) in every row: its intercept runs
// off to minus infinity, and the class is reported empty (FittedExtremes).
// The ascent itself is NewtonAscent (newton_ascent.h).
//
// This unit knows nothing of latent classes: the three-step estimators
// (three_step.h) and the class prior that depends on covariates
// (covariate_prior.h, through LogitAscentStep) use it.
#ifndef ZUK_ANALYSIS_MODEL_MULTINOMIAL_LOGIT_H_
#define ZUK_ANALYSIS_MODEL_MULTINOMIAL_LOGIT_H_

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "analysis/common/result.h"

namespace analysis {

struct LogitProblem {
  int rows = 0;
  int predictors = 0;  // P, columns of the design (the intercept included)
  int classes = 0;     // K >= 2
  std::vector<double> design;   // [rows * predictors], row by row
  std::vector<double> targets;  // [rows * classes], row by row
  std::vector<double> weights;  // [rows], or empty: every row weighs 1
  // Names of the predictors for messages ("intercept", "age"), or empty.
  std::vector<std::string> names;
};

// How the covariance of the coefficients is estimated.
enum class LogitCovariance {
  // The inverse of the observed information: minus the Hessian of LL at
  // the estimates.  With indicator targets this is also the expected
  // information, the usual standard errors of a multinomial logit.
  kObservedInformation,
  // The sandwich (robust) estimator A^-1 B A^-1, A the observed
  // information and B = sum_i w_i s_i s_i', s_i row i's score per unit of
  // weight.  Needed when the targets are estimated weights (BCH).
  kSandwich,
};

struct LogitOptions {
  int max_iterations = 200;
  double tolerance = 1e-10;  // on the Newton decrement
  int max_halvings = 40;
  LogitCovariance covariance = LogitCovariance::kObservedInformation;
  // Starting coefficients in the layout of LogitFit::coefficients, or empty
  // for all 0.
  std::vector<double> start;
};

// Fitted class probabilities within this distance of 0 or 1 mark a
// separation (as R's glm warns of "fitted probabilities numerically 0 or 1").
inline constexpr double kSeparationProbability = 1e-10;

// Fitted class probabilities of 0 have two causes, told apart here.  A
// class can be empty: its weighted mean fitted probability over the rows
// is below kSeparationProbability, as when a model has more classes than
// the data support and the regression drives one's prevalence to 0 (its
// intercept runs off to minus infinity).  Or the covariates separate the
// classes: some class that is not empty has a fitted probability below
// kSeparationProbability in some rows.
struct FittedExtremes {
  std::vector<int> empty_classes;  // 0-based class numbers, increasing
  bool separation = false;
};

// The extremes of `rows` rows of predictors (row i at design + i *
// predictors, its weight weights[i], or 1 when `weights` is null; rows of
// weight 0 are not looked at) under coefficients in the layout of
// LogitFit::coefficients.
FittedExtremes FindFittedExtremes(const double* design, const double* weights,
                                  std::size_t rows, int predictors, int classes,
                                  const double* coefficients);

// The warnings that `extremes` call for, appended to `warnings`: one naming
// the empty classes, one for separation.
void AddExtremesWarnings(const FittedExtremes& extremes, std::vector<std::string>* warnings);

struct LogitFit {
  int predictors = 0;
  int classes = 0;
  // [(classes - 1) * predictors]: the coefficient of predictor p for class
  // k + 1 (k = 1..K-1, 0-based class numbers) at (k - 1) * predictors + p.
  std::vector<double> coefficients;
  // The covariance of `coefficients` (row by row, as LogitOptions asked),
  // and their standard errors (square roots of its diagonal).
  std::vector<double> covariance;
  std::vector<double> standard_errors;
  double loglik = 0.0;
  int iterations = 0;
  bool converged = false;
  // As FittedExtremes: fitted probabilities of 0 for classes that are not
  // empty, and the empty classes (0-based).
  bool separation = false;
  std::vector<int> empty_classes;
  std::vector<std::string> warnings;

  double coefficient(int k, int p) const {
    return coefficients[static_cast<std::size_t>(k - 1) * predictors + p];
  }
  double standard_error(int k, int p) const {
    return standard_errors[static_cast<std::size_t>(k - 1) * predictors + p];
  }
};

// FindFittedExtremes over the rows `fit` was fitted to (as there) at its
// coefficients: sets fit->separation and fit->empty_classes, and appends
// AddExtremesWarnings's warnings to fit->warnings.
void MarkFittedExtremes(const double* design, const double* weights, std::size_t rows,
                        LogitFit* fit);

// P(class k | x) for k = 0..K-1 into out[K], for one row of predictors x[P]
// and coefficients in the layout of LogitFit::coefficients; computed with
// the largest linear predictor taken out, so no term overflows.
void ClassProbabilities(const double* x, int predictors, int classes,
                        const double* coefficients, double* out);

// ln P(class k | x) for k = 0..K-1 into out[K], as ClassProbabilities.
void LogClassProbabilities(const double* x, int predictors, int classes,
                           const double* coefficients, double* out);

// The class probabilities of n rows at once (rows of P predictors, one
// after another from `design`): row i's linear predictors (class 1's 0)
// into eta[i * stride + k], P(class k | x_i) into prob[i * stride + k] and
// ln sum_k exp(eta_ik) into lse[i], so that ln P(class k | x_i) =
// eta[i * stride + k] - lse[i].  Entries k >= classes of a row (stride >
// classes) get eta -infinity and prob 0.  Every value has the bits that
// ClassProbabilities and LogClassProbabilities give for the row alone; the
// exponentials of the whole block are taken in one loop, which vectorises
// (they are most of the cost of a prior that depends on covariates).
void SoftmaxBlock(const double* design, std::size_t n, int predictors, int classes,
                  const double* coefficients, std::size_t stride, double* eta, double* prob,
                  double* lse);

// Calls row(i, eta, prob, lse) for every row i of `design` in turn, with
// that row's values from SoftmaxBlock (eta and prob of `classes` entries),
// the rows taken a block at a time.
template <class Row>
void ForEachRowSoftmax(const double* design, std::size_t rows, int predictors, int classes,
                       const double* coefficients, Row&& row) {
  constexpr std::size_t kBlock = 128;
  const std::size_t K = static_cast<std::size_t>(classes);
  std::vector<double> eta(kBlock * K), prob(kBlock * K), lse(kBlock);
  for (std::size_t first = 0; first < rows; first += kBlock) {
    const std::size_t n = std::min(kBlock, rows - first);
    SoftmaxBlock(design + first * static_cast<std::size_t>(predictors), n, predictors, classes,
                 coefficients, K, eta.data(), prob.data(), lse.data());
    for (std::size_t j = 0; j < n; ++j) {
      row(first + j, eta.data() + j * K, prob.data() + j * K, lse[j]);
    }
  }
}

// Soft targets over rows held elsewhere: row i's design row at
// design + i * predictors, its targets (weights included, >= 0) at
// targets + i * stride.
struct LogitRows {
  std::size_t rows = 0;
  int predictors = 0;
  int classes = 0;
  const double* design = nullptr;
  const double* targets = nullptr;
  std::size_t stride = 0;
};

// One Newton-Raphson step from `coefficients` (LogitFit's layout, updated
// in place) on LL(b) = sum_i sum_k t_ik ln P(class k | x_i), halved until
// LL does not fall (at most `max_halvings` times; the coefficients stay
// where they were when no step helps or the information is not positive
// definite).  Returns LL at the coefficients it leaves.  `mean` [classes],
// if given, receives the mean of P(class k | x_i) over the rows weighted by
// `row_weights` [rows] there.
double LogitAscentStep(const LogitRows& rows, const double* row_weights,
                       std::vector<double>* coefficients, std::vector<double>* mean,
                       int max_halvings = 30);

// Fits the regression.  Data errors: sizes that do not match, fewer than 2
// classes or 1 predictor, a weight or target that is not finite, a negative
// weight, a design whose columns are linearly dependent over the rows of
// positive weight (a constant covariate beside the intercept, a covariate
// that repeats another), and an information matrix that is not positive
// definite (rows whose targets sum to 0 or less).
Result<LogitFit> FitMultinomialLogit(const LogitProblem& problem,
                                     const LogitOptions& options = {});

}  // namespace analysis

#endif  // ZUK_ANALYSIS_MODEL_MULTINOMIAL_LOGIT_H_
