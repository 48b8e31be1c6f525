// Standard errors of the class shares and item probabilities, as poLCA
// computes them: case scores on the logit scale, information = sum of the
// outer products of the scores, its Moore-Penrose inverse, and the delta
// method back to probabilities.
//
// Parameters, in this order: each measurement block's, then the class
// log-ratios b_k = ln(pi_k / pi_1) for k = 2..K.  A block of 0/1 items has
// the item logits beta_kj = ln(rho_kj / (1 - rho_kj)) class by class; a
// block of items with C > 2 categories the logits beta_kjc = ln(rho_kjc /
// rho_kj0), c = 1..C-1, against the item's first category.  The score of a
// row is
//   d ln L / d beta_kj  = p_k (y_j - rho_kj)             (0 when y_j is missing)
//   d ln L / d beta_kjc = p_k (1[y_j = c] - rho_kjc)     (likewise)
//   d ln L / d b_k     = p_k - pi_k
// with p_k its posterior class probability (with a prior of covariates its
// parameters are the coefficients b_kq, with scores (p_k - pi_k(x)) x_q,
// covariate_prior.h); rows with the same pattern have
// the same score, so the information is a sum over patterns weighted by
// their row counts (or frequency weights).
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

// The standard errors are the same bits on every machine.  Eigen would
// otherwise change the order of its sums with the vector width the build
// targets (its own vector kernels) and with the cache sizes it reads from
// the processor at run time (the blocking of its matrix products); every
// file of the library includes it through common/eigen.h, which turns both
// off.  The one large product, the information matrix, has a kernel of its
// own below.
#include "analysis/common/eigen.h"

#include "analysis/common/parallel.h"
#include "analysis/inference/internal/diagnostics_internal.h"
#include "analysis/model/model_kinds.h"

namespace analysis::detail {
namespace {

// The information matrix is built from chunks of this many patterns, each
// added in tiles of this many columns (one tile per task).  Both are fixed,
// so every entry is summed in the same order whatever the thread count.
constexpr int kTileColumns = 64;
constexpr std::size_t kPatternChunk = 512;
// Doubles of score buffers per round of chunks (two buffers of this size,
// or of one chunk when that is larger): small enough that the buffers of
// a model of a few thousand patterns are not a fresh allocation of
// megabytes, whose pages the system would have to supply one by one.
constexpr std::size_t kRoundValues = std::size_t(1) << 17;

// The register block of the outer-product kernel: this many rows of the
// information by this many columns.
constexpr int kBlockRows = 8;
constexpr int kBlockColumns = 16;
static_assert(kTileColumns % kBlockColumns == 0 && kBlockColumns % kBlockRows == 0);

// The scores of a chunk are computed in groups of this many patterns (one
// group per task).
constexpr std::size_t kScoreRows = 32;

// Eight doubles that the compiler keeps in vector registers (two or four
// of them where the registers are narrower); every operation on them is
// lane by lane.
typedef double Lanes __attribute__((vector_size(64)));
constexpr int kLanes = 8;

// (By reference: a vector passed by value would depend on the calling
// convention of the instruction set the build targets.)
void LoadLanes(Lanes& v, const double* p) { std::memcpy(&v, p, sizeof v); }

// info[a][b] += sum over r < count of s[r][a] * ws[r][b], for the rows a in
// [a0, a0 + kBlockRows) and the columns b in [b0, b0 + kBlockColumns).
// `s_panel` holds the scores of those rows pattern by pattern (kBlockRows
// values per pattern), `ws_panel` the weighted scores of those columns
// (kBlockColumns per pattern); info is row-major with `stride` columns.
// Every entry is summed over r in order from 0 and then added to info: the
// lanes run over columns, never over r, and the build keeps
// multiplications and additions apart, so the result is the same on every
// machine, whatever its vector width.
void AddOuterProducts(const double* s_panel, const double* ws_panel,
                      std::size_t count, std::size_t stride, int a0, int b0,
                      double* info) {
  constexpr int kGroups = kBlockColumns / kLanes;
  Lanes acc[kBlockRows][kGroups] = {};
  for (std::size_t r = 0; r < count; ++r) {
    const double* sa = s_panel + r * kBlockRows;
    Lanes w[kGroups];
    for (int g = 0; g < kGroups; ++g) {
      LoadLanes(w[g], ws_panel + r * kBlockColumns + g * kLanes);
    }
    for (int i = 0; i < kBlockRows; ++i) {
      for (int g = 0; g < kGroups; ++g) acc[i][g] += sa[i] * w[g];
    }
  }
  for (int i = 0; i < kBlockRows; ++i) {
    double* row = info + std::size_t(a0 + i) * stride + std::size_t(b0);
    for (int g = 0; g < kGroups; ++g) {
      Lanes sum;
      LoadLanes(sum, row + g * kLanes);
      sum += acc[i][g];
      std::memcpy(row + g * kLanes, &sum, sizeof sum);
    }
  }
}

// The lower triangle of the information matrix sum_p w_p s_p s_p^T (and some
// entries above it, which are not used).
Eigen::MatrixXd Information(const Dataset& data, const Parameters& m,
                            const std::vector<double>& posteriors, int threads) {
  const int K = m.classes;
  const int J = m.items;
  const int n = static_cast<int>(m.free_parameters());
  const ModelLayout layout = LayoutOf(m);
  // Scores are padded with zeros to whole blocks.
  const int padded = (n + kBlockColumns - 1) / kBlockColumns * kBlockColumns;
  const std::size_t stride = static_cast<std::size_t>(padded);
  const std::size_t patterns = data.num_patterns();
  const int tiles = (padded + kTileColumns - 1) / kTileColumns;

  // info: row-major.  s: the scores of a chunk of patterns in panels of
  // kBlockRows parameters, each panel pattern by pattern; ws: the scores
  // times the weights, in panels of kBlockColumns parameters.  So the kernel
  // reads both in the order they are stored.  The chunks are taken a round
  // of several at a time (as many as fit in kRoundValues doubles), each
  // with its own buffers, so that the threads meet twice per round; each
  // tile adds the round's chunks in chunk order, so every entry is summed
  // as if the chunks came one by one, whatever the size of a round.
  const std::size_t chunk_values = kPatternChunk * stride;
  const std::size_t round_chunks = std::max<std::size_t>(1, kRoundValues / chunk_values);
  const std::size_t round = std::min(round_chunks * kPatternChunk,
                                     std::max<std::size_t>(patterns, 1));
  const std::size_t buffers = (round + kPatternChunk - 1) / kPatternChunk;
  std::vector<double> info(stride * stride, 0.0);
  // (Not cleared: every score the kernel reads is written first.)
  const std::unique_ptr<double[]> s(new double[buffers * chunk_values]);
  const std::unique_ptr<double[]> ws(new double[buffers * chunk_values]);
  auto s_at = [&](std::size_t c, std::size_t r, std::size_t a) -> double& {
    return s[c * chunk_values + a / kBlockRows * (kPatternChunk * kBlockRows) +
             r * kBlockRows + a % kBlockRows];
  };
  auto ws_at = [&](std::size_t c, std::size_t r, std::size_t b) -> double& {
    return ws[c * chunk_values + b / kBlockColumns * (kPatternChunk * kBlockColumns) +
              r * kBlockColumns + b % kBlockColumns];
  };
  // The threads are kept for every round.
  std::unique_ptr<WorkerPool> pool;
  if (threads > 1) pool = std::make_unique<WorkerPool>(threads);
  auto run = [&](std::size_t count, const std::function<void(std::size_t)>& task) {
    if (pool) {
      pool->Run(count, task);
    } else {
      for (std::size_t i = 0; i < count; ++i) task(i);
    }
  };
  for (std::size_t first = 0; first < patterns; first += round) {
    const std::size_t in_round = std::min(round, patterns - first);
    const std::size_t chunks = (in_round + kPatternChunk - 1) / kPatternChunk;
    const std::size_t groups = (in_round + kScoreRows - 1) / kScoreRows;
    run(groups, [&](std::size_t g) {
      std::vector<double> score(stride, 0.0);
      const std::size_t end = std::min(in_round, (g + 1) * kScoreRows);
      for (std::size_t i = g * kScoreRows; i < end; ++i) {
        const std::size_t p = first + i;
        const std::size_t c = i / kPatternChunk;
        const std::size_t r = i % kPatternChunk;
        const std::uint8_t* y = data.cells.data() + p * J;
        const double* post = &posteriors[p * K];
        // Each block's scores, then the prior's.
        std::size_t at = 0;
        ForEachBlock(layout, [&](const auto& block) {
          block.Scores(y, post, m, score.data() + at);
          at += block.FreeParameters(K);
        });
        WithPrior(layout, [&](const auto& prior) { prior.Scores(p, post, m, score.data() + at); });
        const double w = data.weights[p];
        for (std::size_t a = 0; a < stride; a += kBlockRows) {
          double* to = &s_at(c, r, a);
          for (int q = 0; q < kBlockRows; ++q) to[q] = score[a + q];
        }
        for (std::size_t b = 0; b < stride; b += kBlockColumns) {
          double* to = &ws_at(c, r, b);
          for (int q = 0; q < kBlockColumns; ++q) to[q] = w * score[b + q];
        }
      }
    });
    run(static_cast<std::size_t>(tiles), [&](std::size_t t) {
      // The tile's part of the lower triangle: rows [c0, padded), columns
      // [c0, c0 + width).
      const int c0 = static_cast<int>(t) * kTileColumns;
      const int width = std::min(padded, c0 + kTileColumns) - c0;
      for (std::size_t c = 0; c < chunks; ++c) {
        const std::size_t count = std::min(kPatternChunk, in_round - c * kPatternChunk);
        for (int a = c0; a < padded; a += kBlockRows) {
          for (int b = c0; b < c0 + width; b += kBlockColumns) {
            AddOuterProducts(&s_at(c, 0, std::size_t(a)), &ws_at(c, 0, std::size_t(b)),
                             count, stride, a, b, info.data());
          }
        }
      }
    });
  }
  Eigen::MatrixXd result(n, n);
  for (int a = 0; a < n; ++a) {
    for (int b = 0; b < n; ++b) result(a, b) = info[std::size_t(a) * stride + std::size_t(b)];
  }
  return result;
}

}  // namespace

void ComputeStandardErrors(const Dataset& data, const Parameters& m,
                           const std::vector<double>& posteriors,
                           const DiagnosticsOptions& options,
                           ModelDiagnostics& out) {
  const int K = m.classes;
  const int J = m.items;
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
  // So does an item of more categories in a class for each of its logits
  // whose scores are about 0 (a category at or near 0), and once more when
  // the sum of its logits' scores is about 0 (its first category, the
  // logits' reference, at or near 0: then no single logit's scores are).
  // (The information holds its lower triangle.)
  auto entry = [&](int a, int b) { return a >= b ? info(a, b) : info(b, a); };
  int at_block = 0;
  ForEachBlock(LayoutOf(m), [&](const auto& block) {
    for (int k = 0; k < K; ++k) {
      for (int i = 0; i < block.count(); ++i) {
        const int first = at_block + block.ParameterIndex(k, i);
        const int np = block.ItemParameters(i);
        double sum = 0.0;
        for (int a = first; a < first + np; ++a) {
          if (info(a, a) <= cutoff) ++without_information;
          for (int b = first; b < first + np; ++b) sum += entry(a, b);
        }
        if (np > 1 && sum <= cutoff * np) ++without_information;
      }
    }
    at_block += static_cast<int>(block.FreeParameters(K));
  });
  // (The prior's parameters, the last ones, lose one each whose scores are
  // about 0: a class log-ratio for a share at 0, a coefficient of an empty
  // class.)
  const ModelLayout layout = LayoutOf(m);
  const int nb = static_cast<int>(
      WithPrior(layout, [&](const auto& prior) { return prior.FreeParameters(K); }));
  for (Eigen::Index a = info.rows() - nb; a < info.rows(); ++a) {
    if (info(a, a) <= cutoff) ++without_information;
  }
  if (npar - rank > without_information) {
    out.not_identified =
        "some of its parameters cannot be told apart from the data (the information "
        "matrix has rank " + std::to_string(rank) + " for " + std::to_string(npar) +
        " free parameters, " + std::to_string(npar - rank) +
        " short, and estimates at 0 or 1 explain only " +
        std::to_string(without_information) +
        " of that): other estimates fit the data just as well, so these are one "
        "solution of many, without standard errors; fit fewer classes or use more items";
    out.se_note = "standard errors are not given: the model is not identified";
    return;
  }

  // Each block's estimates by the delta method, class by class and item by
  // item: an item of two categories has one logit, with d rho / d beta =
  // rho (1 - rho); an item of C categories has C - 1 logits against its
  // first category, with d rho_c / d beta_d = rho_c (1[c = d] - rho_d), so
  // var(rho_c) = g_c^T V g_c over the covariance V of the item's logits.
  int at = 0;
  ForEachBlock(layout, [&](const auto& block) {
    for (int k = 0; k < K; ++k) {
      for (int i = 0; i < block.count(); ++i) {
        const int j = block.first() + i;
        const int first = at + block.ParameterIndex(k, i);
        const int np = block.ItemParameters(i);
        auto& item_se = out.category_probabilities_se[std::size_t(k)][std::size_t(j)];
        if (np == 1) {
          if (AtBoundary(m.prob(k, j))) continue;
          const double var = q.row(first).transpose().cwiseAbs2().dot(inverse);
          const double rho = m.prob(k, j);
          const double se = rho * (1.0 - rho) * std::sqrt(std::max(var, 0.0));
          out.probabilities_se[std::size_t(k) * J + j] = se;
          item_se[0] = se;
          item_se[1] = se;
          continue;
        }
        const Eigen::MatrixXd qi = q.middleRows(first, np);
        const Eigen::MatrixXd v = qi * inverse.asDiagonal() * qi.transpose();
        const int C = block.Categories(i);
        Eigen::VectorXd g(np);
        for (int c = 0; c < C; ++c) {
          const double rho_c = m.category_prob(k, j, c);
          if (AtBoundary(rho_c)) continue;
          for (int d = 1; d < C; ++d) {
            g[d - 1] = rho_c * ((c == d ? 1.0 : 0.0) - m.category_prob(k, j, d));
          }
          const double var = g.dot(v * g);
          item_se[std::size_t(c)] = std::sqrt(std::max(var, 0.0));
        }
      }
    }
    at += static_cast<int>(block.FreeParameters(K));
  });

  // The prior's estimates: the covariance of its parameters (the last nb),
  // kept for a prior of covariates (its coefficients' standard errors and
  // Wald tests), and the shares from that and the prior's Jacobian (none
  // for the mean prior of covariates).
  if (K > 1) {
    const Eigen::MatrixXd qb = q.bottomRows(nb);
    const Eigen::MatrixXd vb = qb * inverse.asDiagonal() * qb.transpose();
    if (m.design) {
      out.coefficient_covariance.resize(std::size_t(nb) * nb);
      for (int a = 0; a < nb; ++a) {
        for (int b = 0; b < nb; ++b) out.coefficient_covariance[std::size_t(a) * nb + b] = vb(a, b);
      }
    }
    const std::vector<double> jacobian =
        WithPrior(layout, [&](const auto& prior) { return prior.Jacobian(m); });
    if (jacobian.empty()) return;
    Eigen::MatrixXd jac(K, nb);
    for (int k = 0; k < K; ++k) {
      for (int l = 0; l < nb; ++l) jac(k, l) = jacobian[std::size_t(k) * nb + l];
    }
    for (int k = 0; k < K; ++k) {
      if (AtBoundary(m.shares[k])) continue;
      const double var = jac.row(k) * vb * jac.row(k).transpose();
      out.shares_se[k] = std::sqrt(std::max(var, 0.0));
    }
  }
}

}  // namespace analysis::detail
