// Wald tests with chi-squared p-values.
#include "analysis/structural/wald.h"

#include <cmath>
#include <cstddef>

#include "analysis/common/eigen.h"
#include <boost/math/distributions/chi_squared.hpp>

namespace analysis {

// Maps the flat row-major arrays in place as Eigen matrices, forms d = L theta and L V L', and
// solves with a Cholesky factor instead of inverting.
Result<WaldTest> Wald(const std::vector<double>& estimates, const std::vector<double>& covariance,
                      const std::vector<double>& contrasts, int rows) {
  const int n = static_cast<int>(estimates.size());
  if (rows < 1 || covariance.size() != std::size_t(n) * n ||
      contrasts.size() != std::size_t(rows) * n) {
    return DataError("a Wald test whose estimates, covariance and contrasts do not match in size");
  }
  const Eigen::Map<const Eigen::VectorXd> theta(estimates.data(), n);
  const Eigen::Map<const Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>>
      V(covariance.data(), n, n), L(contrasts.data(), rows, n);
  const Eigen::VectorXd d = L * theta;
  const Eigen::MatrixXd middle = L * V * L.transpose();
  // The factorisation fails whenever L V L' is not positive definite, for instance when two
  // contrast rows coincide or a contrast has zero variance; that is reported as singular.
  const Eigen::LLT<Eigen::MatrixXd> llt(middle);
  if (llt.info() != Eigen::Success) {
    return DataError("the covariance of the tested contrasts is singular: no Wald test");
  }
  WaldTest t;
  t.statistic = d.dot(llt.solve(d));
  t.df = rows;
  if (!std::isfinite(t.statistic)) return DataError("a Wald statistic that is not a number");
  const boost::math::chi_squared_distribution<double> chi(rows);
  // Clamping at 0 keeps a tiny negative statistic from rounding out of the distribution's support;
  // the complement gives the upper tail directly.
  t.p = boost::math::cdf(boost::math::complement(chi, std::max(0.0, t.statistic)));
  return t;
}

Result<WaldTest> CoefficientTest(const LogitFit& fit, int predictor) {
  const int P = fit.predictors, n = (fit.classes - 1) * P;
  if (fit.covariance.size() != std::size_t(n) * n) {
    return DataError("the coefficients have no covariance: no Wald test");
  }
  std::vector<double> L(std::size_t(fit.classes - 1) * n, 0.0);
  // Row k selects the predictor's coefficient of non-reference class k, at k * P + predictor; with
  // K = 3, P = 2 and predictor 1, L is 2 x 4 with ones at columns 1 and 3.
  for (int k = 0; k + 1 < fit.classes; ++k) L[std::size_t(k) * n + k * P + predictor] = 1.0;
  return Wald(fit.coefficients, fit.covariance, L, fit.classes - 1);
}

Result<EqualityTests> ClassEqualityTests(const std::vector<double>& estimates,
                                         const std::vector<double>& covariance,
                                         int classes, int dims) {
  const int n = classes * dims;
  if (classes < 2 || dims < 1 || estimates.size() != std::size_t(n)) {
    return DataError("class equality tests need 2 classes or more and one figure per class");
  }
  // Rows of L: theta[b, d] - theta[a, d] for d < dims.
  auto contrasts = [&](int a, int b, std::vector<double>& L) {
    for (int d = 0; d < dims; ++d) {
      std::vector<double> row(n, 0.0);
      row[std::size_t(b) * dims + d] = 1.0;
      row[std::size_t(a) * dims + d] = -1.0;
      L.insert(L.end(), row.begin(), row.end());
    }
  };
  EqualityTests out;
  std::vector<double> all;
  // Each class is contrasted with class 0, so with K = 3 and dims = 2 the overall test has 4 rows
  // and 4 df.
  for (int k = 1; k < classes; ++k) contrasts(0, k, all);
  Result<WaldTest> overall = Wald(estimates, covariance, all, (classes - 1) * dims);
  if (!overall) return overall.error();
  out.overall = *overall;
  for (int a = 0; a < classes; ++a) {
    for (int b = a + 1; b < classes; ++b) {
      std::vector<double> L;
      contrasts(a, b, L);
      // The first pair whose test fails aborts the whole result, discarding the tests already
      // made.
      Result<WaldTest> t = Wald(estimates, covariance, L, dims);
      if (!t) return t.error();
      out.pairs.push_back({a, b, *t});
    }
  }
  return out;
}

}  // namespace analysis
