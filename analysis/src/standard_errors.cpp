// Standard errors of the class shares and item probabilities, as poLCA
// computes them: case scores on the logit scale, information = sum of the
// outer products of the scores, its Moore-Penrose inverse, and the delta
// method back to probabilities.
//
// Parameters, in this order: the item logits beta_kj = ln(rho_kj / (1 -
// rho_kj)) class by class, then the class log-ratios b_k = ln(pi_k / pi_1)
// for k = 2..K.  The score of a row is
//   d ln L / d beta_kj = p_k (y_j - rho_kj)   (0 when y_j is missing)
//   d ln L / d b_k     = p_k - pi_k
// with p_k its posterior class probability; rows with the same pattern have
// the same score, so the information is a sum over patterns weighted by
// their row counts (or frequency weights).
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

// GCC 12 reports Eigen's AVX-512 code paths as maybe reading uninitialised
// registers; it is a known false positive.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <Eigen/Dense>
#pragma GCC diagnostic pop

#include "analysis/parallel.h"
#include "diagnostics_internal.h"

namespace analysis::detail {
namespace {

// The information matrix is built from chunks of this many patterns, each
// added in tiles of this many columns (one tile per task).  Both are fixed,
// so every entry is summed in the same order whatever the thread count.
constexpr int kTileColumns = 64;
constexpr std::size_t kPatternChunk = 512;

bool AtBoundary(double v) {
  return v < kBoundaryTolerance || v > 1.0 - kBoundaryTolerance;
}

// The lower triangle of the information matrix sum_p w_p s_p s_p^T.
Eigen::MatrixXd Information(const Dataset& data, const Parameters& m,
                            const std::vector<double>& posteriors, int threads) {
  const int K = m.classes;
  const int J = m.items;
  const int n = K * J + K - 1;
  const std::size_t patterns = data.num_patterns();
  Eigen::MatrixXd info = Eigen::MatrixXd::Zero(n, n);
  const int tiles = (n + kTileColumns - 1) / kTileColumns;

  using RowMajor = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
  // s: the scores of a chunk of patterns; ws: the same times the weights.
  RowMajor s(static_cast<Eigen::Index>(kPatternChunk), n);
  RowMajor ws(static_cast<Eigen::Index>(kPatternChunk), n);
  for (std::size_t start = 0; start < patterns; start += kPatternChunk) {
    const auto count =
        static_cast<Eigen::Index>(std::min(kPatternChunk, patterns - start));
    for (Eigen::Index r = 0; r < count; ++r) {
      const std::size_t p = start + static_cast<std::size_t>(r);
      const std::uint8_t* y = data.cells.data() + p * J;
      const double* post = &posteriors[p * K];
      double* out = s.row(r).data();
      for (int k = 0; k < K; ++k) {
        for (int j = 0; j < J; ++j) {
          out[k * J + j] =
              y[j] == kMissing ? 0.0
                               : post[k] * ((y[j] == kOne ? 1.0 : 0.0) - m.prob(k, j));
        }
      }
      for (int k = 1; k < K; ++k) out[K * J + k - 1] = post[k] - m.shares[k];
      ws.row(r) = data.weights[p] * s.row(r);
    }
    ParallelFor(static_cast<std::size_t>(tiles), threads, [&](std::size_t t) {
      const int c0 = static_cast<int>(t) * kTileColumns;
      const int width = std::min(n, c0 + kTileColumns) - c0;
      const int rows = n - c0;  // the tile's part of the lower triangle
      info.block(c0, c0, rows, width).noalias() +=
          s.topRows(count).middleCols(c0, rows).transpose() *
          ws.topRows(count).middleCols(c0, width);
    });
  }
  return info;
}

}  // namespace

void ComputeStandardErrors(const Dataset& data, const Parameters& m,
                           const std::vector<double>& posteriors,
                           const DiagnosticsOptions& options,
                           ModelDiagnostics& out) {
  const int K = m.classes;
  const int J = m.items;
  out.shares_se.assign(K, std::nullopt);
  out.probabilities_se.assign(std::size_t(K) * J, std::nullopt);
  for (int k = 0; k < K; ++k) {
    for (int j = 0; j < J; ++j) {
      if (AtBoundary(m.prob(k, j))) out.boundary.emplace_back(k, j);
    }
  }
  const long long npar = m.free_parameters();
  if (npar > options.max_se_parameters) {
    out.se_note = "standard errors are not computed: the model has " +
                  std::to_string(npar) + " free parameters, more than " +
                  std::to_string(options.max_se_parameters) +
                  " (the information matrix grows with the square of that "
                  "number and its decomposition with the cube)";
    return;
  }

  const Eigen::MatrixXd info =
      Information(data, m, posteriors, ResolveThreads(options.threads));
  // The information matrix is symmetric and positive semi-definite, so its
  // Moore-Penrose inverse comes from its eigendecomposition: invert the
  // eigenvalues above sqrt(machine epsilon) times the largest (the rule of
  // MASS::ginv, which poLCA uses), drop the rest.
  const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> eigen(info);
  if (eigen.info() != Eigen::Success) {
    out.se_note = "standard errors are not computed: the information matrix "
                  "could not be decomposed";
    return;
  }
  const Eigen::VectorXd& lambda = eigen.eigenvalues();
  const Eigen::MatrixXd& q = eigen.eigenvectors();
  const double largest = lambda.cwiseAbs().maxCoeff();
  if (!(largest > 0.0) || !std::isfinite(largest)) {
    out.se_note = "standard errors are not computed: the information matrix is 0";
    return;
  }
  const double cutoff = std::sqrt(std::numeric_limits<double>::epsilon()) * largest;
  Eigen::VectorXd inverse(lambda.size());
  long long rank = 0;
  for (Eigen::Index i = 0; i < lambda.size(); ++i) {
    inverse[i] = lambda[i] > cutoff ? 1.0 / lambda[i] : 0.0;
    if (lambda[i] > cutoff) ++rank;
  }
  // A parameter whose scores are about 0 (an estimate at or near the
  // boundary) takes one dimension from the information; any further loss
  // is a combination of parameters the data do not identify.
  long long without_information = 0;
  for (Eigen::Index i = 0; i < info.rows(); ++i) {
    if (info(i, i) <= cutoff) ++without_information;
  }
  if (npar - rank > without_information) {
    out.se_note = "the information matrix has rank " + std::to_string(rank) +
                  " for " + std::to_string(npar) + " free parameters, less than "
                  "the estimates at the boundary explain: the model is not "
                  "identified, and its standard errors are not to be trusted";
  }

  // Item probabilities: d rho / d beta = rho (1 - rho).
  for (int k = 0; k < K; ++k) {
    for (int j = 0; j < J; ++j) {
      const double rho = m.prob(k, j);
      if (AtBoundary(rho)) continue;
      const int i = k * J + j;
      const double var = q.row(i).transpose().cwiseAbs2().dot(inverse);
      out.probabilities_se[std::size_t(i)] = rho * (1.0 - rho) * std::sqrt(std::max(var, 0.0));
    }
  }

  // Shares: d pi_k / d b_l = pi_k (delta_kl - pi_l), l = 2..K.
  if (K > 1) {
    const int nb = K - 1;
    const Eigen::MatrixXd qb = q.bottomRows(nb);
    const Eigen::MatrixXd vb = qb * inverse.asDiagonal() * qb.transpose();
    Eigen::MatrixXd jac(K, nb);
    for (int k = 0; k < K; ++k) {
      for (int l = 0; l < nb; ++l) {
        jac(k, l) = m.shares[k] * ((k == l + 1 ? 1.0 : 0.0) - m.shares[l + 1]);
      }
    }
    for (int k = 0; k < K; ++k) {
      if (AtBoundary(m.shares[k])) continue;
      const double var = jac.row(k) * vb * jac.row(k).transpose();
      out.shares_se[k] = std::sqrt(std::max(var, 0.0));
    }
  }
}

}  // namespace analysis::detail
