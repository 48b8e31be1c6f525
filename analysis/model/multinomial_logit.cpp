// The multinomial logit by Newton-Raphson with step halving.
#include "analysis/model/multinomial_logit.h"
#include "analysis/common/det_math.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <string>

#include "analysis/common/eigen.h"
#include "analysis/model/newton_ascent.h"

namespace analysis {
namespace {

// Two columns are dependent when the smallest eigenvalue of their scaled
// cross-product matrix is below this share of the largest.
constexpr double kDependentColumns = 1e-10;

// Quotes the predictor's name when one is given and not empty, else numbers it from 1; for
// example, p = 2 with no names gives "predictor 3".
std::string PredictorName(const LogitProblem& pr, int p) {
  if (p < static_cast<int>(pr.names.size()) && !pr.names[p].empty()) {
    return "\"" + pr.names[p] + "\"";
  }
  return "predictor " + std::to_string(p + 1);
}

// An empty weight vector means every row weighs 1.
double Weight(const LogitProblem& pr, int i) {
  return pr.weights.empty() ? 1.0 : pr.weights[i];
}

// Returns the first problem found, checked in this order: class and predictor counts, sizes, then
// row by row a bad weight, target or predictor value, and last linear dependence among the
// columns.
Status CheckProblem(const LogitProblem& pr) {
  if (pr.classes < 2) return DataError("a multinomial logit needs at least 2 classes");
  if (pr.predictors < 1) return DataError("a multinomial logit needs at least 1 predictor");
  // Rows are checked for being negative before the size_t products, so a negative count cannot
  // wrap into a large size that happens to match.
  if (pr.rows < 0 ||
      pr.design.size() != std::size_t(pr.rows) * pr.predictors ||
      pr.targets.size() != std::size_t(pr.rows) * pr.classes ||
      (!pr.weights.empty() && pr.weights.size() != std::size_t(pr.rows))) {
    return DataError("the design, targets and weights of a multinomial logit do not match in size");
  }
  // Rows are reported 1-based, and within a row the weight comes first, then the targets, then the
  // predictors in column order.
  for (int i = 0; i < pr.rows; ++i) {
    const double w = Weight(pr, i);
    if (!std::isfinite(w) || w < 0.0) {
      return DataError("row " + std::to_string(i + 1) + " has a weight that is negative or not a number");
    }
    for (int k = 0; k < pr.classes; ++k) {
      if (!std::isfinite(pr.targets[std::size_t(i) * pr.classes + k])) {
        return DataError("row " + std::to_string(i + 1) + " has a class target that is not a number");
      }
    }
    for (int p = 0; p < pr.predictors; ++p) {
      if (!std::isfinite(pr.design[std::size_t(i) * pr.predictors + p])) {
        return DataError("row " + std::to_string(i + 1) + " has a value of " +
                         PredictorName(pr, p) + " that is not a number");
      }
    }
  }
  // Columns added one at a time: the first that makes the weighted
  // cross-product matrix singular is named.
  const int P = pr.predictors;
  // The weighted cross-product matrix sum_i w_i x_i x_i' over rows of positive weight; rows of
  // weight 0 are skipped, since negative weights were rejected above.
  Eigen::MatrixXd gram = Eigen::MatrixXd::Zero(P, P);
  for (int i = 0; i < pr.rows; ++i) {
    const double w = Weight(pr, i);
    if (w <= 0.0) continue;
    Eigen::Map<const Eigen::VectorXd> x(&pr.design[std::size_t(i) * P], P);
    gram.noalias() += w * x * x.transpose();
  }
  // Each leading p+1 columns are tested in turn, so the message names the first column that breaks
  // independence. Scaling by the inverse square roots of the diagonal makes the test blind to
  // column units. For example, an intercept of 1 beside a covariate of 3 in every row gives the
  // scaled matrix [[1,1],[1,1]], with eigenvalues 0 and 2, so the covariate is named as constant.
  for (int p = 0; p < P; ++p) {
    const Eigen::MatrixXd g = gram.topLeftCorner(p + 1, p + 1);
    const Eigen::VectorXd d = g.diagonal();
    // A diagonal entry of 0 means the column is 0 in every row of positive weight. Such a column
    // is dependent without any eigenvalue test, and the scaling would otherwise divide by 0.
    bool dependent = d(p) <= 0.0;
    if (!dependent) {
      const Eigen::VectorXd s = d.cwiseSqrt().cwiseInverse();
      const Eigen::MatrixXd scaled = s.asDiagonal() * g * s.asDiagonal();
      const Eigen::VectorXd ev = Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd>(
                                     scaled, Eigen::EigenvaluesOnly).eigenvalues();
      dependent = ev.minCoeff() < kDependentColumns * ev.maxCoeff();
    }
    if (dependent) {
      return DataError(PredictorName(pr, p) +
                       (p == 0 ? " is 0 in every row"
                               : " is constant or a linear combination of the predictors before it") +
                       ": its coefficients cannot be estimated");
    }
  }
  return {};
}

// The linear predictors eta (class 1's 0) of a row `x` under the
// coefficients b, [(K - 1) x P], and the class probabilities exp(eta_k) /
// sum exp(eta); returns the log of that sum.  `eta` and `prob` may be the
// same array (eta is then overwritten).
double Softmax(const double* x, int P, int K, const double* b, double* eta, double* prob) {
  // Class 1 is the reference, so its eta is 0. Starting `top` at 0 includes it, and so the largest
  // term of the sum is exp(0) = 1 and the sum is at least 1. For example, eta = (0, 2) gives top
  // 2, a sum of 1 + e^-2 ≈ 1.135, and a returned log-sum of ≈ 2.127.
  eta[0] = 0.0;
  double top = 0.0;
  for (int k = 1; k < K; ++k) {
    double s = 0.0;
    for (int p = 0; p < P; ++p) s += x[p] * b[(k - 1) * P + p];
    eta[k] = s;
    top = std::max(top, s);
  }
  double sum = 0.0;
  // Each prob[k] is written only after eta[k] is read in the same step, which is what lets the two
  // arrays alias.
  for (int k = 0; k < K; ++k) sum += prob[k] = detmath::Exp(eta[k] - top);
  for (int k = 0; k < K; ++k) prob[k] /= sum;
  return top + detmath::Log(sum);
}

// LL, and with `derivatives` its gradient and the observed information,
// at `b`.
AscentPoint Evaluate(const LogitProblem& pr, const Eigen::VectorXd& b, bool derivatives) {
  // n counts the free coefficients: P for each class but the reference.
  const int P = pr.predictors, K = pr.classes, n = (K - 1) * P;
  AscentPoint e;
  if (derivatives) {
    e.gradient = Eigen::VectorXd::Zero(n);
    e.information = Eigen::MatrixXd::Zero(n, n);
  }
  std::vector<double> prob(K), eta(K);
  Eigen::MatrixXd xx(P, P);
  for (int i = 0; i < pr.rows; ++i) {
    const double w = Weight(pr, i);
    // Rows of weight 0 add nothing to LL or its derivatives and are skipped.
    if (w == 0.0) continue;
    const double* x = &pr.design[std::size_t(i) * P];
    const double* t = &pr.targets[std::size_t(i) * K];
    const double lse = Softmax(x, P, K, b.data(), eta.data(), prob.data());
    // The targets' sum `total` scales the fitted probabilities in the gradient and in the
    // information. With indicator or probability targets it is 1.
    double total = 0.0;
    for (int k = 0; k < K; ++k) {
      e.value += w * t[k] * (eta[k] - lse);
      total += t[k];
    }
    if (!derivatives) continue;
    Eigen::Map<const Eigen::VectorXd> xv(x, P);
    xx.noalias() = xv * xv.transpose();
    // Only blocks with c >= a are summed. Each diagonal block is symmetric because x x' is, so the
    // mirror step after the loop completes the matrix.
    for (int a = 1; a < K; ++a) {
      e.gradient.segment((a - 1) * P, P) += w * (t[a] - total * prob[a]) * xv;
      for (int c = a; c < K; ++c) {
        const double h = w * total * ((a == c ? prob[a] : 0.0) - prob[a] * prob[c]);
        e.information.block((a - 1) * P, (c - 1) * P, P, P) += h * xx;
      }
    }
  }
  if (derivatives) {
    e.information.triangularView<Eigen::StrictlyLower>() =
        e.information.transpose().triangularView<Eigen::StrictlyLower>();
  }
  return e;
}

}  // namespace

// Passes `out` as both eta and prob, relying on Softmax's aliasing rule: eta is overwritten by the
// probabilities.
void ClassProbabilities(const double* x, int predictors, int classes,
                        const double* coefficients, double* out) {
  Softmax(x, predictors, classes, coefficients, out, out);
}

// eta lands in `out` and the probabilities, unused here, go to scratch. That scratch is on the
// stack for up to 64 classes and on the heap for more. Subtracting the log-sum then gives ln P.
void LogClassProbabilities(const double* x, int predictors, int classes,
                           const double* coefficients, double* out) {
  double prob[64];
  std::vector<double> wide;
  double* pr = prob;
  if (classes > 64) {
    wide.resize(classes);
    pr = wide.data();
  }
  const double lse = Softmax(x, predictors, classes, coefficients, out, pr);
  for (int k = 0; k < classes; ++k) out[k] -= lse;
}

void SoftmaxBlock(const double* design, std::size_t n, int predictors, int classes,
                  const double* coefficients, std::size_t stride, double* eta, double* prob,
                  double* lse) {
  const std::size_t P = static_cast<std::size_t>(predictors);
  const std::size_t K = static_cast<std::size_t>(classes);
  const double* b = coefficients;
  constexpr double kNone = -std::numeric_limits<double>::infinity();
  // Chunks of rows, each held class by class (and predictor by predictor)
  // so that every loop below runs across rows and vectorises; each value
  // is formed by the same operations, in the same order, as Softmax's.
  constexpr std::size_t kChunk = 64;
  // One scratch buffer holds a chunk's transposed design, eta, exponentials, row maxima and sums,
  // laid out in that order by the pointers below.
  std::vector<double> scratch((P + 2 * K + 2) * kChunk);
  double* const xt = scratch.data();                 // [P][chunk] the design
  double* const e = xt + P * kChunk;                 // [K][chunk] eta
  double* const d = e + K * kChunk;                  // [K][chunk] exps, probs
  double* const top = d + K * kChunk;                // [chunk]
  double* const sum = top + kChunk;                  // [chunk]
  for (std::size_t c = 0; c < n; c += kChunk) {
    // The last chunk can be short; every loop runs only to m, so scratch columns past m are never
    // read.
    const std::size_t m = std::min(kChunk, n - c);
    const double* x = design + c * P;
    for (std::size_t i = 0; i < m; ++i) {
      for (std::size_t p = 0; p < P; ++p) xt[p * kChunk + i] = x[i * P + p];
    }
    for (std::size_t i = 0; i < m; ++i) {
      // As in Softmax, class 1's eta is 0 and each row's maximum starts at 0.
      e[i] = 0.0;
      top[i] = 0.0;
    }
    for (std::size_t k = 1; k < K; ++k) {
      double* __restrict ek = e + k * kChunk;
      const double* bk = b + (k - 1) * P;
      for (std::size_t i = 0; i < m; ++i) ek[i] = 0.0;
      for (std::size_t p = 0; p < P; ++p) {
        const double* __restrict xp = xt + p * kChunk;
        const double bp = bk[p];
        // Each eta is summed over predictors in increasing p from 0.0, the same order as Softmax.
        // The sums per class and the later divisions follow Softmax's order too.
        for (std::size_t i = 0; i < m; ++i) ek[i] += xp[i] * bp;
      }
      for (std::size_t i = 0; i < m; ++i) top[i] = std::max(top[i], ek[i]);
    }
    for (std::size_t k = 0; k < K; ++k) {
      const double* __restrict ek = e + k * kChunk;
      double* __restrict dk = d + k * kChunk;
      for (std::size_t i = 0; i < m; ++i) dk[i] = detmath::Exp(ek[i] - top[i]);
    }
    for (std::size_t i = 0; i < m; ++i) sum[i] = 0.0;
    for (std::size_t k = 0; k < K; ++k) {
      const double* __restrict dk = d + k * kChunk;
      for (std::size_t i = 0; i < m; ++i) sum[i] += dk[i];
    }
    for (std::size_t k = 0; k < K; ++k) {
      double* __restrict dk = d + k * kChunk;
      for (std::size_t i = 0; i < m; ++i) dk[i] /= sum[i];
    }
    // ln of each row's sum is written straight into the caller's lse, then the row maximum is
    // added back.
    detmath::Logs(sum, m, lse + c);
    for (std::size_t i = 0; i < m; ++i) lse[c + i] = top[i] + lse[c + i];
    // Back to rows.
    for (std::size_t i = 0; i < m; ++i) {
      double* er = eta + (c + i) * stride;
      double* pr = prob + (c + i) * stride;
      for (std::size_t k = 0; k < K; ++k) {
        er[k] = e[k * kChunk + i];
        pr[k] = d[k * kChunk + i];
      }
      // Padding entries past the classes get eta of minus infinity and probability 0, so a caller
      // that walks the whole stride sees classes that cannot occur.
      for (std::size_t k = K; k < stride; ++k) {
        er[k] = kNone;
        pr[k] = 0.0;
      }
    }
  }
}

namespace {

// LL of soft targets held elsewhere (LogitRows) at b, and, with `mean`,
// the weighted mean class probabilities there.
double RowsLogLik(const LogitRows& r, const double* row_weights, const double* b,
                  std::vector<double>* mean) {
  // The targets already carry the row weights, so LL uses them directly. row_weights serve only
  // the mean probabilities.
  const int K = r.classes;
  if (mean != nullptr) mean->assign(K, 0.0);
  double ll = 0.0, total_weight = 0.0;
  ForEachRowSoftmax(r.design, r.rows, r.predictors, K, b,
                    [&](std::size_t i, const double* eta, const double* prob, double lse) {
    const double* t = r.targets + i * r.stride;
    for (int k = 0; k < K; ++k) {
      // Targets of 0 are skipped. They add nothing, and 0 times an infinite log-probability would
      // give NaN.
      if (t[k] != 0.0) ll += t[k] * (eta[k] - lse);
    }
    if (mean != nullptr) {
      const double w = row_weights[i];
      total_weight += w;
      for (int k = 0; k < K; ++k) (*mean)[k] += w * prob[k];
    }
  });
  // When the weights sum to 0 or less, the mean is left as the raw weighted sums.
  if (mean != nullptr && total_weight > 0.0) {
    for (double& m : *mean) m /= total_weight;
  }
  return ll;
}

}  // namespace

// The same gradient and information as Evaluate, with the weights folded into the targets. LL at
// the starting coefficients comes from the same pass over the rows.
double LogitAscentStep(const LogitRows& r, const double* row_weights,
                       std::vector<double>* coefficients, std::vector<double>* mean,
                       int max_halvings) {
  const int P = r.predictors, K = r.classes, n = (K - 1) * P;
  std::vector<double>& b = *coefficients;
  // Gradient and observed information at b.
  // The information's upper blocks are summed in a matrix stored row by
  // row, so that the innermost loop runs along memory.
  Eigen::VectorXd gradient = Eigen::VectorXd::Zero(n);
  std::vector<double> upper(static_cast<std::size_t>(n) * n, 0.0);
  double ll = 0.0;
  ForEachRowSoftmax(r.design, r.rows, P, K, b.data(),
                    [&](std::size_t i, const double* eta, const double* prob, double lse) {
    const double* x = r.design + i * P;
    const double* t = r.targets + i * r.stride;
    double total = 0.0;
    for (int k = 0; k < K; ++k) {
      if (t[k] != 0.0) ll += t[k] * (eta[k] - lse);
      total += t[k];
    }
    // Targets are non-negative, so a total of 0 means every target is 0. Such a row adds nothing
    // to the derivatives.
    if (total == 0.0) return;
    for (int a = 1; a < K; ++a) {
      const double g = t[a] - total * prob[a];
      double* ga = gradient.data() + (a - 1) * P;
      for (int p = 0; p < P; ++p) ga[p] += g * x[p];
      for (int c = a; c < K; ++c) {
        const double h = total * ((a == c ? prob[a] : 0.0) - prob[a] * prob[c]);
        // Start of block (a, c) in the row-major n x n array: row (a-1)P and column (c-1)P.
        double* block = upper.data() + static_cast<std::size_t>((a - 1) * P) * n + (c - 1) * P;
        for (int p = 0; p < P; ++p) {
          const double hp = h * x[p];
          double* to = block + static_cast<std::size_t>(p) * n;
          for (int q = 0; q < P; ++q) to[q] += hp * x[q];
        }
      }
    }
  });
  // Copying through a row-major map turns the summed upper blocks into Eigen's column-major
  // layout. The strictly lower triangle is then mirrored from the upper one.
  Eigen::MatrixXd information =
      Eigen::Map<const Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>>(
          upper.data(), n, n);
  information.triangularView<Eigen::StrictlyLower>() =
      information.transpose().triangularView<Eigen::StrictlyLower>();
  // A failed Cholesky factorization means the information is not positive definite. No step is
  // tried, and the coefficients stay put.
  const Eigen::LLT<Eigen::MatrixXd> llt(information);
  if (llt.info() == Eigen::Success) {
    const Eigen::VectorXd step = llt.solve(gradient);
    std::vector<double> trial(n);
    double scale = 1.0;
    // Tries scales 1, 1/2, ... down to 2^-max_halvings, that is max_halvings + 1 trials; the
    // default of 30 gives 31. The first trial whose LL is finite and not below the current LL is
    // kept.
    for (int h = 0; h <= max_halvings; ++h, scale /= 2.0) {
      for (int j = 0; j < n; ++j) trial[j] = b[j] + scale * step[j];
      const double t_ll = RowsLogLik(r, row_weights, trial.data(), mean);
      if (t_ll >= ll && std::isfinite(t_ll)) {
        b = trial;
        return t_ll;
      }
    }
  }
  // When no step was kept, the trials have overwritten `mean`, so it is recomputed at the
  // unchanged coefficients. Without `mean`, the LL of the derivative pass is returned.
  return mean != nullptr ? RowsLogLik(r, row_weights, b.data(), mean) : ll;
}

// Starts at all-zero coefficients unless a start of exactly (K-1)P values is given, then hands
// Evaluate to NewtonAscent. Ascent failures become data errors.
Result<LogitFit> FitMultinomialLogit(const LogitProblem& pr, const LogitOptions& o) {
  if (Status s = CheckProblem(pr); !s) return s.error();
  const int P = pr.predictors, K = pr.classes, n = (K - 1) * P;
  Eigen::VectorXd b = Eigen::VectorXd::Zero(n);
  if (!o.start.empty()) {
    if (o.start.size() != std::size_t(n)) {
      return DataError("the start of a multinomial logit has the wrong number of coefficients");
    }
    b = Eigen::Map<const Eigen::VectorXd>(o.start.data(), n);
  }
  AscentOptions ao;
  ao.max_iterations = o.max_iterations;
  ao.tolerance = o.tolerance;
  ao.max_halvings = o.max_halvings;
  const Ascent ascent = NewtonAscent(
      [&pr](const Eigen::VectorXd& at, bool derivatives) { return Evaluate(pr, at, derivatives); },
      b, ao);
  if (ascent.failure == AscentFailure::kNotPositiveDefinite) {
    return DataError(
        "the information matrix of the multinomial logit is not positive definite "
        "(rows whose class targets sum to 0 or less)");
  }
  if (ascent.failure == AscentFailure::kNotFinite) {
    return DataError("the log-likelihood of the multinomial logit is not a finite number");
  }
  b = ascent.estimates;
  const AscentPoint& e = ascent.at;
  LogitFit fit = LogitFitAt(ascent, P, K, "the multinomial logit");
  // Rows with a null weights pointer are read as weight 1, the same as an empty weight vector in
  // the problem.
  MarkFittedExtremes(pr.design.data(), pr.weights.empty() ? nullptr : pr.weights.data(),
                     std::size_t(pr.rows), &fit);

  // If the information at the stopping point is not positive definite, that is acceptable only
  // when separation or an empty class explains it. The fit is then returned without covariance or
  // standard errors, with a warning. Otherwise it is an error.
  const Eigen::LLT<Eigen::MatrixXd> llt(e.information);
  if (llt.info() != Eigen::Success) {
    if (!fit.separation && fit.empty_classes.empty()) {
      return DataError(
          "the information matrix of the multinomial logit is not positive definite at its "
          "maximum");
    }
    fit.warnings.push_back(
        "the information matrix is not positive definite where the fit stopped: no standard "
        "errors");
    return fit;
  }
  const Eigen::MatrixXd inverse = llt.solve(Eigen::MatrixXd::Identity(n, n));
  Eigen::MatrixXd cov = inverse;
  // The sandwich's meat is sum_i w_i s_i s_i', where s_i is row i's score per unit of weight at
  // the estimates. The covariance is then A^-1 B A^-1.
  if (o.covariance == LogitCovariance::kSandwich) {
    Eigen::MatrixXd meat = Eigen::MatrixXd::Zero(n, n);
    Eigen::VectorXd s(n);
    std::vector<double> prob(K);
    for (int i = 0; i < pr.rows; ++i) {
      const double w = Weight(pr, i);
      if (w == 0.0) continue;
      const double* x = &pr.design[std::size_t(i) * P];
      const double* t = &pr.targets[std::size_t(i) * K];
      ClassProbabilities(x, P, K, b.data(), prob.data());
      double total = 0.0;
      for (int k = 0; k < K; ++k) total += t[k];
      for (int a = 1; a < K; ++a) {
        for (int p = 0; p < P; ++p) s[(a - 1) * P + p] = (t[a] - total * prob[a]) * x[p];
      }
      meat.noalias() += w * s * s.transpose();
    }
    cov = inverse * meat * inverse;
  }
  fit.covariance.assign(cov.data(), cov.data() + std::size_t(n) * n);  // symmetric
  fit.standard_errors.resize(n);
  // A diagonal entry pushed below 0 by rounding gives a standard error of 0 instead of the square
  // root of a negative number.
  for (int j = 0; j < n; ++j) fit.standard_errors[j] = std::sqrt(std::max(0.0, cov(j, j)));
  return fit;
}

FittedExtremes FindFittedExtremes(const double* design, const double* weights,
                                  std::size_t rows, int predictors, int classes,
                                  const double* coefficients) {
  FittedExtremes out;
  std::vector<double> prob(classes), mean(classes, 0.0);
  std::vector<char> low(classes, 0);
  double total = 0.0;
  // For each class, accumulates its weighted mean fitted probability and records whether any
  // single row falls below the threshold. Rows of weight 0 are skipped.
  for (std::size_t i = 0; i < rows; ++i) {
    const double w = weights == nullptr ? 1.0 : weights[i];
    if (w == 0.0) continue;
    ClassProbabilities(design + i * predictors, predictors, classes, coefficients, prob.data());
    total += w;
    for (int k = 0; k < classes; ++k) {
      mean[k] += w * prob[k];
      if (prob[k] < kSeparationProbability) low[k] = 1;
    }
  }
  // When the weights sum to 0 or less, or to NaN, nothing is reported.
  if (!(total > 0.0)) return out;
  // A class whose mean is below the threshold is empty, which takes precedence over separation for
  // that class. For example, with K = 3, a class 2 mean of 1e-12 gives empty_classes {1}. A class
  // 3 with a mean of 0.2 but one row at 1e-12 sets separation. The loop order keeps empty_classes
  // increasing.
  for (int k = 0; k < classes; ++k) {
    if (mean[k] / total < kSeparationProbability) {
      out.empty_classes.push_back(k);
    } else if (low[k]) {
      out.separation = true;
    }
  }
  return out;
}

void MarkFittedExtremes(const double* design, const double* weights, std::size_t rows,
                        LogitFit* fit) {
  const FittedExtremes extremes = FindFittedExtremes(design, weights, rows, fit->predictors,
                                                     fit->classes, fit->coefficients.data());
  fit->separation = extremes.separation;
  fit->empty_classes = extremes.empty_classes;
  AddExtremesWarnings(extremes, &fit->warnings);
}

// Class numbers are printed 1-based and joined as "1, 2 and 3". For example, empty_classes {0, 2}
// begins "classes 1 and 3 are empty: their fitted prevalences run to 0, ".
void AddExtremesWarnings(const FittedExtremes& x, std::vector<std::string>* warnings) {
  const std::size_t n = x.empty_classes.size();
  if (n > 0) {
    std::string names;
    for (std::size_t j = 0; j < n; ++j) {
      if (j > 0) names += j + 1 == n ? " and " : ", ";
      names += std::to_string(x.empty_classes[j] + 1);
    }
    const bool one = n == 1;
    const std::string their = one ? "its" : "their";
    std::string w = (one ? "class " + names + " is" : "classes " + names + " are") + " empty: " +
                    their + (one ? " fitted prevalence runs" : " fitted prevalences run") +
                    " to 0, ";
    // Against an empty class 1 it is every other class's intercept that
    // runs off, to plus infinity.
    if (x.empty_classes.front() == 0) {
      w += "the intercepts against class 1 off to infinity, and every coefficient and standard "
           "error means nothing";
    } else {
      w += their + (one ? " intercept" : " intercepts") + " off to minus infinity, and " + their +
           " coefficients and their standard errors mean nothing";
    }
    warnings->push_back(w + "; the model has more classes than the regression on the "
                            "covariates can use: consider fewer classes");
  }
  // Separation gets its own warning, which can be added alongside the one for empty classes.
  if (x.separation) {
    warnings->push_back(
        "fitted class probabilities of 0 or 1: the covariates separate the classes, "
        "the largest coefficients run off to infinity and their standard errors mean nothing");
  }
}

}  // namespace analysis
