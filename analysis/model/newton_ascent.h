// analysis: Newton-Raphson ascent with step halving, for the concave (or
// nearly concave) objectives of the class regressions: the multinomial
// logit (multinomial_logit.h) and the corrected step 3 of three-step
// estimation (structural/three_step.h).
//
// From a start b, each iteration solves I d = g (g the gradient, I the
// information: minus the Hessian, or another positive definite matrix the
// objective offers in its place) and tries b + d, b + d/2, ... until the
// objective does not fall, so it never falls from one iteration to the
// next.  The ascent has converged when the Newton decrement g' I^-1 g / 2
// (the gain a full step promises) is below the tolerance; that last step
// is taken too, as Newton's quadratic convergence leaves the estimates far
// closer than the tolerance.  It also stops, without a failure, where the
// objective runs up an asymptote (coefficients running off to infinity):
// when no step along the direction raises it, when three steps in a row
// gain nothing beyond its rounding, or when the information is no longer
// positive definite.
#ifndef ZUK_ANALYSIS_MODEL_NEWTON_ASCENT_H_
#define ZUK_ANALYSIS_MODEL_NEWTON_ASCENT_H_

#include <functional>
#include <string>

#include "analysis/common/eigen.h"
#include "analysis/model/multinomial_logit.h"

namespace analysis {

// The objective at one point.  With derivatives asked for, also its
// gradient, the information to step with, and optionally a second matrix
// (`fallback`, empty when none) to step with where `information` is not
// positive definite.
struct AscentPoint {
  double value = 0.0;
  Eigen::VectorXd gradient;
  Eigen::MatrixXd information;
  Eigen::MatrixXd fallback;
};

// Evaluates the objective at b; `derivatives` false asks for `value` alone
// (the trial points of the halving).
using AscentObjective = std::function<AscentPoint(const Eigen::VectorXd& b, bool derivatives)>;

struct AscentOptions {
  int max_iterations = 200;
  double tolerance = 1e-10;  // on the Newton decrement
  int max_halvings = 40;
};

enum class AscentFailure {
  kNone,
  // At the start: the objective is not finite, or neither matrix is
  // positive definite.  The callers say what that means for their model.
  kNotFinite,
  kNotPositiveDefinite,
};

struct Ascent {
  AscentFailure failure = AscentFailure::kNone;
  Eigen::VectorXd estimates;
  // The objective with its derivatives at `estimates`.
  AscentPoint at;
  int iterations = 0;
  bool converged = false;
};

// The ascent from `start`.  The objective is checked to be finite before
// every iteration (a value that turns infinite later is a failure too).
Ascent NewtonAscent(const AscentObjective& objective, const Eigen::VectorXd& start,
                    const AscentOptions& options);

// A class regression's fit where `ascent` stopped, its estimates in
// LogitFit's layout for `predictors` and `classes`: coefficients,
// log-likelihood, iterations and convergence, with a warning that `model`
// did not converge when it did not.  The covariance and the extremes are
// the caller's.
LogitFit LogitFitAt(const Ascent& ascent, int predictors, int classes, const std::string& model);

}  // namespace analysis

#endif  // ZUK_ANALYSIS_MODEL_NEWTON_ASCENT_H_
