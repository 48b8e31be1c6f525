// Distal outcomes by BCH: weighted class moments and their sandwich
// covariance.
#include "analysis/structural/distal.h"

#include <cmath>
#include <cstddef>
#include <string>

namespace analysis {
namespace {

// The BCH weights are row-major, [row * classes + class]. Fewer than 2 classes is rejected here as
// well.
Status CheckSizes(std::size_t rows, const std::vector<double>& bch,
                  const std::vector<double>& weights, int classes) {
  if (classes < 2 || bch.size() != rows * classes ||
      (!weights.empty() && weights.size() != rows)) {
    return DataError("the distal outcome, its BCH weights and the row weights do not match in size");
  }
  return {};
}

// S_k over the rows `used`.
Result<std::vector<double>> ClassTotals(const std::vector<bool>& used,
                                        const std::vector<double>& bch,
                                        const std::vector<double>& weights, int K) {
  // BCH weights can be negative, so a class total can come out 0 or below. The !(S > 0) test also
  // rejects NaN.
  std::vector<double> S(K, 0.0);
  for (std::size_t i = 0; i < used.size(); ++i) {
    if (!used[i]) continue;
    const double w = weights.empty() ? 1.0 : weights[i];
    for (int k = 0; k < K; ++k) S[k] += w * bch[i * K + k];
  }
  for (int k = 0; k < K; ++k) {
    if (!(S[k] > 0.0)) {
      return DataError("class " + std::to_string(k + 1) +
                       " has no weight among the rows with the distal outcome: no estimates");
    }
  }
  return S;
}

}  // namespace

Result<NumericDistal> BchNumericDistal(const std::vector<double>& values,
                                       const std::vector<double>& bch,
                                       const std::vector<double>& weights, int K) {
  const std::size_t N = values.size();
  if (Status s = CheckSizes(N, bch, weights, K); !s) return s.error();
  NumericDistal out;
  out.classes = K;
  std::vector<bool> used(N);
  for (std::size_t i = 0; i < N; ++i) {
    // NaN and both infinities count as missing.
    used[i] = std::isfinite(values[i]);
    (used[i] ? out.rows_used : out.rows_missing) += 1;
  }
  Result<std::vector<double>> totals = ClassTotals(used, bch, weights, K);
  if (!totals) return totals.error();
  const std::vector<double>& S = *totals;
  out.means.assign(K, 0.0);
  std::vector<double> var(K, 0.0);
  for (std::size_t i = 0; i < N; ++i) {
    if (!used[i]) continue;
    const double w = weights.empty() ? 1.0 : weights[i];
    // Dividing by S[k] inside the sum gives each class mean directly, without a later scaling
    // pass.
    for (int k = 0; k < K; ++k) out.means[k] += w * bch[i * K + k] * values[i] / S[k];
  }
  // A second pass is needed because the variances use the final means. The divisor is S_k with no
  // small-sample correction, and negative BCH weights can make the result 0 or negative.
  for (std::size_t i = 0; i < N; ++i) {
    if (!used[i]) continue;
    const double w = weights.empty() ? 1.0 : weights[i];
    for (int k = 0; k < K; ++k) {
      const double e = values[i] - out.means[k];
      var[k] += w * bch[i * K + k] * e * e / S[k];
    }
  }
  // Sandwich: scores of the means u_ik = b_ik (z_i - mean_k), of the
  // variances v_ik = b_ik ((z_i - mean_k)^2 - var_k).
  out.means_covariance.assign(std::size_t(K) * K, 0.0);
  // Only the diagonal of the variances' sandwich is kept, since only the standard error of each sd
  // is reported. The means keep the full K by K covariance, because rows weigh in every class.
  std::vector<double> var_var(K, 0.0), u(K);
  for (std::size_t i = 0; i < N; ++i) {
    if (!used[i]) continue;
    const double w = weights.empty() ? 1.0 : weights[i];
    for (int k = 0; k < K; ++k) {
      const double e = values[i] - out.means[k];
      u[k] = bch[i * K + k] * e;
      const double v = bch[i * K + k] * (e * e - var[k]);
      var_var[k] += w * v * v / (S[k] * S[k]);
    }
    for (int k = 0; k < K; ++k) {
      for (int l = 0; l < K; ++l) {
        // Dividing by S[k] * S[l] applies A^-1 on both sides, because A = diag(S).
        out.means_covariance[std::size_t(k) * K + l] += w * u[k] * u[l] / (S[k] * S[l]);
      }
    }
  }
  for (int k = 0; k < K; ++k) {
    out.means_se.push_back(std::sqrt(out.means_covariance[std::size_t(k) * K + k]));
    if (var[k] > 0.0) {
      out.sds.push_back(std::sqrt(var[k]));
      // The delta method: for var 4 with se 0.8, sd = 2 and its se = 0.8 / (2 * 2) = 0.2.
      out.sds_se.push_back(std::sqrt(var_var[k]) / (2.0 * out.sds.back()));
    } else {
      out.sds.push_back(0.0);
      out.sds_se.push_back(0.0);
      out.warnings.push_back("class " + std::to_string(k + 1) +
                             ": the BCH variance of the outcome is not positive; its standard "
                             "deviation is given as 0");
    }
  }
  // Each class contributes one dimension, its mean.
  Result<EqualityTests> tests = ClassEqualityTests(out.means, out.means_covariance, K, 1);
  if (!tests) return tests.error();
  out.tests = std::move(tests).value();
  return out;
}

Result<CategoricalDistal> BchCategoricalDistal(const std::vector<int>& codes, int R,
                                               const std::vector<double>& bch,
                                               const std::vector<double>& weights, int K) {
  const std::size_t N = codes.size();
  if (Status s = CheckSizes(N, bch, weights, K); !s) return s.error();
  if (R < 2) return DataError("a categorical distal outcome needs at least 2 categories");
  CategoricalDistal out;
  out.classes = K;
  out.categories = R;
  std::vector<bool> used(N);
  for (std::size_t i = 0; i < N; ++i) {
    // An out-of-range code fails the whole call, while a negative code only marks that row as
    // missing.
    if (codes[i] >= R) {
      return DataError("row " + std::to_string(i + 1) + " has a distal category out of range");
    }
    used[i] = codes[i] >= 0;
    (used[i] ? out.rows_used : out.rows_missing) += 1;
  }
  Result<std::vector<double>> totals = ClassTotals(used, bch, weights, K);
  if (!totals) return totals.error();
  const std::vector<double>& S = *totals;
  const std::size_t n = std::size_t(K) * R;
  out.proportions.assign(n, 0.0);
  for (std::size_t i = 0; i < N; ++i) {
    if (!used[i]) continue;
    const double w = weights.empty() ? 1.0 : weights[i];
    // Each class's proportions sum to 1 over r, because sum_r [z_i = r] = 1 for a used row. That
    // makes their full covariance singular.
    for (int k = 0; k < K; ++k) out.proportions[std::size_t(k) * R + codes[i]] += w * bch[i * K + k] / S[k];
  }
  // Sandwich over all K * R proportions: u_ikr = b_ik ([z_i = r] - P(r | k)).
  std::vector<double> cov(n * n, 0.0), u(n);
  for (std::size_t i = 0; i < N; ++i) {
    if (!used[i]) continue;
    const double w = weights.empty() ? 1.0 : weights[i];
    for (int k = 0; k < K; ++k) {
      for (int r = 0; r < R; ++r) {
        const std::size_t j = std::size_t(k) * R + r;
        // The scores are already divided by S[k], so cov needs no later scaling. The outer product
        // costs (K * R)^2 per row.
        u[j] = bch[i * K + k] * ((codes[i] == r ? 1.0 : 0.0) - out.proportions[j]) / S[k];
      }
    }
    for (std::size_t a = 0; a < n; ++a) {
      for (std::size_t b = 0; b < n; ++b) cov[a * n + b] += w * u[a] * u[b];
    }
  }
  bool outside = false;
  for (std::size_t j = 0; j < n; ++j) {
    out.proportions_se.push_back(std::sqrt(cov[j * n + j]));
    // Only the estimates are checked against [0, 1]; a standard error is never flagged.
    outside = outside || out.proportions[j] < 0.0 || out.proportions[j] > 1.0;
  }
  if (outside) {
    out.warnings.push_back(
        "a class proportion outside [0, 1]: the BCH weights of a small or poorly separated "
        "class put it there");
  }
  // The tests on categories 0..R-2.
  const int dims = R - 1;
  // The last category is dropped because it is 1 minus the others. Keeping it would make the
  // tested covariance singular.
  std::vector<double> est, sub(std::size_t(K) * dims * K * dims);
  for (int k = 0; k < K; ++k) {
    for (int r = 0; r < dims; ++r) est.push_back(out.proportions[std::size_t(k) * R + r]);
  }
  for (int a = 0; a < K * dims; ++a) {
    for (int b = 0; b < K * dims; ++b) {
      // Maps a reduced index to the full layout as class a / dims, category a % dims. With R = 3
      // and dims = 2, a = 3 becomes class 1, category 1, so j = 1 * 3 + 1 = 4.
      const std::size_t ja = std::size_t(a / dims) * R + a % dims;
      const std::size_t jb = std::size_t(b / dims) * R + b % dims;
      sub[std::size_t(a) * K * dims + b] = cov[ja * n + jb];
    }
  }
  Result<EqualityTests> tests = ClassEqualityTests(est, sub, K, dims);
  if (!tests) return tests.error();
  out.tests = std::move(tests).value();
  return out;
}

}  // namespace analysis
