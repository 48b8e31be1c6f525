// Likelihood and posteriors of a latent class model, in log space.
#include "analysis/model.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <utility>

#include "analysis/parallel.h"
#include "det_math.h"

namespace analysis {
namespace {

constexpr double kMinusInf = -std::numeric_limits<double>::infinity();

// Patterns are handed to threads in blocks of this many; every pattern's
// results go to its own slot, so the block size changes no result.
constexpr std::size_t kPatternBlock = 1024;

}  // namespace

// For each distinct pattern, the log joint of class k is ln share_k plus ln rho_kj for each kOne
// cell and ln(1 - rho_kj) for each kZero cell; any other cell adds nothing. The log marginal is a
// log-sum-exp shifted by the largest joint. Example: joints -2 and -3 give 1 + e^-1 ≈ 1.368 and a
// log marginal of about -1.687, so the posteriors are about 0.731 and 0.269.
PatternPosteriors ComputePosteriors(const Dataset& data, const Parameters& m,
                                    int threads) {
  const int K = m.classes;
  const int J = m.items;
  const std::size_t patterns = data.num_patterns();
  // ln rho and ln(1 - rho), once per class and item (-infinity at 0).
  std::vector<double> logs(2 * m.probs.size());
  detmath::LogsOfProbabilities(m.probs.data(), m.probs.size(), logs.data());
  const double* log_one = logs.data();
  const double* log_zero = logs.data() + m.probs.size();
  std::vector<double> log_share(K);
  for (int k = 0; k < K; ++k) {
    // A share of 0 gives -infinity, so that class's exp term below is exactly 0 and it gets no
    // posterior weight.
    log_share[k] = m.shares[k] > 0.0 ? detmath::Log(m.shares[k]) : kMinusInf;
  }

  PatternPosteriors out;
  out.log_marginal.assign(patterns, 0.0);
  out.posteriors.assign(patterns * K, 0.0);
  // Rounded up: 2500 patterns make 3 blocks, and the last one covers patterns 2048 to 2499.
  const std::size_t blocks = (patterns + kPatternBlock - 1) / kPatternBlock;
  ParallelFor(blocks, threads, [&](std::size_t b) {
    // The scratch space is made per block, so threads never share it.
    std::vector<double> joint(K);
    const std::size_t end = std::min(patterns, (b + 1) * kPatternBlock);
    for (std::size_t p = b * kPatternBlock; p < end; ++p) {
      const std::uint8_t* y = data.cells.data() + p * J;
      double top = kMinusInf;
      for (int k = 0; k < K; ++k) {
        const double* l1 = log_one + std::size_t(k) * J;
        const double* l0 = log_zero + std::size_t(k) * J;
        double sum = log_share[k];
        for (int j = 0; j < J; ++j) {
          if (y[j] == kOne) {
            sum += l1[j];
          } else if (y[j] == kZero) {
            sum += l0[j];
          }
        }
        joint[k] = sum;
        top = std::max(top, sum);
      }
      // Every class gives -infinity here. Subtracting top would compute -infinity minus -infinity,
      // which is NaN, so the pattern is skipped and its posteriors stay 0.
      if (top == kMinusInf) {
        out.log_marginal[p] = kMinusInf;
        continue;
      }
      double sum = 0.0;
      for (int k = 0; k < K; ++k) sum += detmath::Exp(joint[k] - top);
      const double lm = top + detmath::Log(sum);
      out.log_marginal[p] = lm;
      for (int k = 0; k < K; ++k) {
        out.posteriors[p * K + k] = detmath::Exp(joint[k] - lm);
      }
    }
  });
  // This scan runs after the parallel loop, so first_impossible is always the lowest such index,
  // whatever order the threads ran in.
  for (std::size_t p = 0; p < patterns; ++p) {
    if (out.log_marginal[p] == kMinusInf) {
      out.any_impossible = true;
      out.first_impossible = p;
      break;
    }
  }
  return out;
}

// Sums each pattern's weight times its log marginal. An impossible pattern makes the total
// -infinity only when its weight is positive, and later finite terms cannot undo that. Posteriors,
// when asked for, come out K per pattern.
double LogLikelihood(const Dataset& data, const Parameters& m,
                     std::vector<double>* posteriors) {
  PatternPosteriors post = ComputePosteriors(data, m);
  double ll = 0.0;
  for (std::size_t p = 0; p < data.num_patterns(); ++p) {
    if (post.log_marginal[p] == kMinusInf) {
      // Impossible under every class: the likelihood is 0.
      if (data.weights[p] > 0.0) ll = kMinusInf;
      continue;
    }
    ll += data.weights[p] * post.log_marginal[p];
  }
  if (posteriors != nullptr) *posteriors = std::move(post.posteriors);
  return ll;
}

// Orders classes by share, largest first, and breaks ties by the sum of their item probabilities,
// largest first; the stable sort keeps full ties in their old order. order[c] is the old index of
// new class c, so shares 0.2, 0.5, 0.3 give order 1, 2, 0.
std::vector<int> SortClasses(Parameters& m) {
  const int K = m.classes;
  const int J = m.items;
  std::vector<double> mean(K, 0.0);
  for (int k = 0; k < K; ++k) {
    for (int j = 0; j < J; ++j) mean[k] += m.prob(k, j);
  }
  std::vector<int> order(K);
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    if (m.shares[a] != m.shares[b]) return m.shares[a] > m.shares[b];
    return mean[a] > mean[b];
  });
  Parameters sorted(K, J);
  for (int c = 0; c < K; ++c) {
    sorted.shares[c] = m.shares[order[c]];
    for (int j = 0; j < J; ++j) sorted.prob(c, j) = m.prob(order[c], j);
  }
  m = std::move(sorted);
  return order;
}

}  // namespace analysis
