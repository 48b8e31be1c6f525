// Newton-Raphson ascent with step halving.
#include "analysis/model/newton_ascent.h"

#include <cmath>
#include <string>

namespace analysis {

Ascent NewtonAscent(const AscentObjective& objective, const Eigen::VectorXd& start,
                    const AscentOptions& o) {
  Ascent out;
  Eigen::VectorXd& b = out.estimates;
  b = start;
  AscentPoint& e = out.at;
  e = objective(b, true);
  Eigen::LLT<Eigen::MatrixXd> llt;
  int flat = 0;  // iterations in a row that gained nothing to speak of
  for (;;) {
    if (!std::isfinite(e.value)) {
      out.failure = AscentFailure::kNotFinite;
      return out;
    }
    llt.compute(e.information);
    if (llt.info() != Eigen::Success && e.fallback.size() != 0) llt.compute(e.fallback);
    if (llt.info() != Eigen::Success && out.iterations == 0) {
      out.failure = AscentFailure::kNotPositiveDefinite;
      return out;
    }
    // Later, the estimates have run so far (separation) that the fitted
    // probabilities of 0 and 1 leave no curvature in floating point: stop.
    if (llt.info() != Eigen::Success) break;
    const Eigen::VectorXd step = llt.solve(e.gradient);
    const double decrement = e.gradient.dot(step);
    // Below the tolerance the step is still taken: Newton's convergence is
    // quadratic, so it leaves the estimates far closer than the tolerance.
    const bool last = decrement / 2.0 < o.tolerance;
    if (!last && out.iterations >= o.max_iterations) break;
    ++out.iterations;
    double scale = 1.0;
    bool moved = false;
    for (int h = 0; h <= o.max_halvings; ++h, scale /= 2.0) {
      const Eigen::VectorXd trial = b + scale * step;
      if (objective(trial, false).value >= e.value) {
        b = trial;
        moved = true;
        break;
      }
    }
    if (!moved && last) {
      out.converged = true;
      break;
    }
    if (!moved) {
      // No step along the Newton direction raises the objective in
      // floating point: at the maximum up to rounding when the decrement
      // is small.
      out.converged = decrement / 2.0 < 1e-6 * (1.0 + std::fabs(e.value));
      break;
    }
    const double before = e.value;
    e = objective(b, true);
    if (last) {
      out.converged = true;
      break;
    }
    // Steps that no longer raise the objective beyond its rounding (an
    // estimate running off to infinity, each step gaining less): stop as
    // when no step raises it, rather than creep to max_iterations.
    flat = e.value - before <= 1e-13 * (1.0 + std::fabs(e.value)) ? flat + 1 : 0;
    if (flat == 3) {
      out.converged = decrement / 2.0 < 1e-6 * (1.0 + std::fabs(e.value));
      break;
    }
  }
  return out;
}

LogitFit LogitFitAt(const Ascent& ascent, int predictors, int classes, const std::string& model) {
  LogitFit fit;
  fit.predictors = predictors;
  fit.classes = classes;
  fit.iterations = ascent.iterations;
  fit.converged = ascent.converged;
  fit.loglik = ascent.at.value;
  fit.coefficients.assign(ascent.estimates.data(),
                          ascent.estimates.data() + ascent.estimates.size());
  if (!fit.converged) {
    fit.warnings.push_back(model + " did not converge in " + std::to_string(fit.iterations) +
                           " iterations");
  }
  return fit;
}

}  // namespace analysis
