// Steps 2 and 3 of three-step estimation: assignments, the classification
// error matrix, and the corrected regressions (ML, BCH, none).
#include "analysis/structural/three_step.h"
#include "analysis/common/det_math.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>

#include "analysis/common/eigen.h"

#include "analysis/model/model.h"
#include "analysis/model/newton_ascent.h"

namespace analysis {
namespace {

// Checks that p holds rows * classes entries, that there are at least 2 classes, and that weights
// are empty or one per row.
Status CheckPosteriors(const Posteriors& po) {
  if (po.classes < 2 || po.rows < 0 || po.p.size() != std::size_t(po.rows) * po.classes ||
      (!po.weights.empty() && po.weights.size() != std::size_t(po.rows))) {
    return DataError("the posteriors and weights of step 1 do not match in size");
  }
  return {};
}

double RowWeight(const Posteriors& po, int i) {
  return po.weights.empty() ? 1.0 : po.weights[i];
}

// The objective of the ML correction, and with `derivatives` its gradient,
// its observed information (minus the Hessian) and, to step with where
// that is not positive definite, the information of the complete-data logit
// (the EM step's matrix), at `b`.
AscentPoint EvaluateMl(const Posteriors& po, const std::vector<double>& a,
                       const Eigen::MatrixXd& D, const LogitProblem& pr,
                       const Eigen::VectorXd& b, bool derivatives) {
  // Class 1 is the reference. The coefficients are stacked in blocks of P, one block per class
  // 2..K, so there are (K - 1) * P of them.
  const int K = po.classes, P = pr.predictors, n = (K - 1) * P;
  AscentPoint e;
  if (derivatives) {
    e.gradient = Eigen::VectorXd::Zero(n);
    e.information = Eigen::MatrixXd::Zero(n, n);
    e.fallback = Eigen::MatrixXd::Zero(n, n);
  }
  Eigen::VectorXd p(K), r(K), g(K);
  Eigen::MatrixXd h(K, K), xx(P, P);
  for (int i = 0; i < po.rows; ++i) {
    const double w = RowWeight(po, i);
    // A zero-weight row adds nothing, and skipping it also avoids taking the log of a q that may
    // be 0.
    if (w == 0.0) continue;
    const double* x = &pr.design[std::size_t(i) * P];
    ClassProbabilities(x, P, K, b.data(), p.data());
    const double* ai = &a[std::size_t(i) * K];
    double total = 0.0;
    if (derivatives) {
      g.setZero();
      h.setZero();
    }
    for (int s = 0; s < K; ++s) {
      // With modal assignment, only the assigned class passes this test for each row.
      if (ai[s] == 0.0) continue;
      total += ai[s];
      // q is sum_k p_k D(k, s), the model's chance that this row is assigned s. The objective adds
      // a_is * log q.
      const double q = p.dot(D.col(s));
      e.value += w * ai[s] * detmath::Log(q);
      if (!derivatives) continue;
      // r is the class distribution given assignment s. The gradient of log q in the linear
      // predictors is r - p.
      r = p.cwiseProduct(D.col(s)) / q;
      g += ai[s] * (r - p);
      h.diagonal() -= ai[s] * r;  // h accumulates minus the Hessian in eta
      h.noalias() += ai[s] * r * r.transpose();
    }
    if (!derivatives) continue;
    // pp is diag(p) - p p', the multinomial information per unit of assignment. It is added total
    // times, since it enters once for each of the row's assignment cells.
    Eigen::MatrixXd pp = -p * p.transpose();
    pp.diagonal() += p;
    h += total * pp;
    Eigen::Map<const Eigen::VectorXd> xv(x, P);
    xx.noalias() = xv * xv.transpose();
    // Starting at j = 1 skips the reference class. Each class pair's K-scale entry is spread over
    // the predictors by x x', following the chain rule.
    for (int j = 1; j < K; ++j) {
      e.gradient.segment((j - 1) * P, P) += w * g[j] * xv;
      for (int m = 1; m < K; ++m) {
        e.information.block((j - 1) * P, (m - 1) * P, P, P) += (w * h(j, m)) * xx;
        // The fallback uses pp alone, the information of a logit fitted to the assignments as
        // known classes. It stays positive semidefinite even where h does not.
        e.fallback.block((j - 1) * P, (m - 1) * P, P, P) += (w * total * pp(j, m)) * xx;
      }
    }
  }
  return e;
}

Result<LogitFit> FitMl(const Posteriors& po, const std::vector<double>& a,
                       const std::vector<double>& errors, const LogitProblem& pr,
                       const LogitFit& naive, const ThreeStepOptions& o) {
  const int K = po.classes, P = pr.predictors, n = (K - 1) * P;
  Eigen::MatrixXd D(K, K);
  for (int k = 0; k < K; ++k) {
    for (int s = 0; s < K; ++s) D(k, s) = errors[std::size_t(k) * K + s];
  }
  // The ascent starts from the uncorrected regression on the assignments.
  Eigen::VectorXd b = Eigen::Map<const Eigen::VectorXd>(naive.coefficients.data(), n);
  AscentOptions ao;
  ao.max_iterations = o.max_iterations;
  ao.tolerance = o.tolerance;
  const Ascent ascent = NewtonAscent(
      [&](const Eigen::VectorXd& at, bool derivatives) {
        return EvaluateMl(po, a, D, pr, at, derivatives);
      },
      b, ao);
  // A non-finite objective arises when q = 0 for an assigned class, because log 0 is minus
  // infinity.
  if (ascent.failure == AscentFailure::kNotFinite) {
    return DataError("the corrected step 3 met a row that no class can have been assigned from");
  }
  if (ascent.failure == AscentFailure::kNotPositiveDefinite) {
    return DataError("the information matrix of step 3 is not positive definite");
  }
  const AscentPoint& e = ascent.at;
  LogitFit fit = LogitFitAt(ascent, P, K, "step 3");
  MarkFittedExtremes(pr.design.data(), po.weights.empty() ? nullptr : po.weights.data(),
                     std::size_t(po.rows), &fit);
  // The covariance is the inverse of the observed information at the maximum. A failed Cholesky
  // factorisation still returns the fit, with the warning and no standard errors.
  const Eigen::LLT<Eigen::MatrixXd> llt(e.information);
  if (llt.info() != Eigen::Success) {
    fit.warnings.push_back(
        "the information matrix of step 3 is not positive definite at its maximum: "
        "no standard errors");
    return fit;
  }
  const Eigen::MatrixXd cov = llt.solve(Eigen::MatrixXd::Identity(n, n));
  fit.covariance.assign(cov.data(), cov.data() + std::size_t(n) * n);
  fit.standard_errors.resize(n);
  // Negative rounding noise on the diagonal is clamped to 0 before the square root.
  for (int j = 0; j < n; ++j) fit.standard_errors[j] = std::sqrt(std::max(0.0, cov(j, j)));
  return fit;
}

}  // namespace

std::vector<double> Assign(const Posteriors& po, Assignment assignment) {
  const int K = po.classes;
  // Proportional assignment uses the posteriors themselves as fractional assignments.
  if (assignment == Assignment::kProportional) return po.p;
  std::vector<double> a(std::size_t(po.rows) * K, 0.0);
  for (int i = 0; i < po.rows; ++i) {
    // Modal assignment puts a single 1 per row, at the class ModalClass picks.
    a[std::size_t(i) * K + ModalClass(&po.p[std::size_t(i) * K], K)] = 1.0;
  }
  return a;
}

Result<std::vector<double>> ClassificationErrors(const Posteriors& po,
                                                 const std::vector<double>& a) {
  const int K = po.classes;
  const std::size_t cells = std::size_t(po.rows) * K;
  if (K < 1 || po.p.size() != cells || a.size() != cells ||
      (!po.weights.empty() && po.weights.size() != std::size_t(po.rows))) {
    return DataError("the posteriors, weights and assignments do not match in size");
  }
  std::vector<double> d(std::size_t(K) * K, 0.0), mass(K, 0.0);
  for (int i = 0; i < po.rows; ++i) {
    const double w = RowWeight(po, i);
    for (int k = 0; k < K; ++k) {
      // D(k, s) is the share of class k's posterior mass that was assigned to s. When each row's
      // assignments sum to 1, each row of D sums to 1.
      const double wp = w * po.p[std::size_t(i) * K + k];
      mass[k] += wp;
      for (int s = 0; s < K; ++s) d[std::size_t(k) * K + s] += wp * a[std::size_t(i) * K + s];
    }
  }
  for (int k = 0; k < K; ++k) {
    // A class with zero or NaN posterior mass would divide by zero below, so it is rejected here.
    if (!(mass[k] > 0.0)) {
      return DataError("class " + std::to_string(k + 1) +
                       " has no posterior weight: its classification errors are unknown");
    }
    for (int s = 0; s < K; ++s) d[std::size_t(k) * K + s] /= mass[k];
  }
  return d;
}

Result<std::vector<double>> BchWeights(const std::vector<double>& a,
                                       const std::vector<double>& errors, int K) {
  Eigen::MatrixXd D(K, K);
  for (int k = 0; k < K; ++k) {
    for (int s = 0; s < K; ++s) D(k, s) = errors[std::size_t(k) * K + s];
  }
  const Eigen::FullPivLU<Eigen::MatrixXd> lu(D);
  // Inversion is refused for nearly singular matrices too, not only exactly singular ones, because
  // a tiny rcond would blow the weights up.
  if (!lu.isInvertible() || lu.rcond() < 1e-12) {
    return DataError(
        "the classification error matrix is singular: the assignments cannot tell some "
        "classes apart, so BCH has no weights");
  }
  const Eigen::MatrixXd inv = lu.inverse();
  const std::size_t rows = a.size() / std::size_t(K);
  std::vector<double> w(a.size(), 0.0);
  for (std::size_t i = 0; i < rows; ++i) {
    for (int k = 0; k < K; ++k) {
      double s = 0.0;
      // The row's weights are a_i' D^-1. For D = [[0.9, 0.1], [0.2, 0.8]], the inverse is [[0.8,
      // -0.1], [-0.2, 0.9]] / 0.7. A row assigned to class 1 then gets weights about (1.143,
      // -0.143).
      for (int t = 0; t < K; ++t) s += a[i * K + t] * inv(t, k);
      w[i * K + k] = s;
    }
  }
  return w;
}

// Runs step 2 alone, from the posteriors to the BCH weights, using the same checks and assignments
// as FitThreeStep.
Result<std::vector<double>> BchWeights(const Posteriors& po, Assignment assignment) {
  if (Status s = CheckPosteriors(po); !s) return s.error();
  const std::vector<double> a = Assign(po, assignment);
  Result<std::vector<double>> errors = ClassificationErrors(po, a);
  if (!errors) return errors.error();
  return BchWeights(a, *errors, po.classes);
}

Result<ThreeStepFit> FitThreeStep(const Posteriors& po, const LogitProblem& design,
                                  const ThreeStepOptions& o) {
  if (Status s = CheckPosteriors(po); !s) return s.error();
  if (design.rows != po.rows) {
    return DataError("the covariates and the posteriors of step 1 do not have the same rows");
  }
  ThreeStepFit out;
  out.assignment = o.assignment;
  out.correction = o.correction;
  const std::vector<double> a = Assign(po, o.assignment);
  Result<std::vector<double>> errors = ClassificationErrors(po, a);
  if (!errors) return errors.error();
  out.errors = std::move(errors).value();

  // The design is copied so the caller's problem is left unchanged. The row weights are taken from
  // step 1's posteriors, not from the design.
  LogitProblem pr = design;
  pr.classes = po.classes;
  pr.weights = po.weights;
  LogitOptions lo;
  lo.max_iterations = o.max_iterations;
  lo.tolerance = o.tolerance;
  if (o.correction == Correction::kBch) {
    Result<std::vector<double>> w = BchWeights(a, out.errors, po.classes);
    if (!w) return w.error();
    pr.targets = std::move(w).value();
    // The BCH targets are signed weights rather than probabilities, which is why this fit uses the
    // sandwich covariance.
    lo.covariance = LogitCovariance::kSandwich;
  } else {
    // Both ML and no correction first fit the assignments themselves. For ML, that fit only serves
    // as the ascent's starting point.
    pr.targets = a;
  }
  Result<LogitFit> fit = FitMultinomialLogit(pr, lo);
  if (!fit) return fit.error();
  if (o.correction == Correction::kMl) {
    // The ML result replaces the naive fit, including its covariance and standard errors.
    fit = FitMl(po, a, out.errors, pr, *fit, o);
    if (!fit) return fit.error();
  }
  out.logit = std::move(fit).value();
  return out;
}

}  // namespace analysis
