// Likelihood and posteriors of a latent class model, in log space.
#include "analysis/model/model.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <utility>

#include "analysis/common/parallel.h"
#include "analysis/common/det_math.h"
#include "analysis/model/model_kinds.h"

namespace analysis {
namespace {

constexpr double kMinusInf = -std::numeric_limits<double>::infinity();

// Patterns are handed to threads in blocks of this many; every pattern's
// results go to its own slot, so the block size changes no result.
constexpr std::size_t kPatternBlock = 1024;

}  // namespace

PatternPosteriors ComputePosteriors(const Dataset& data, const Parameters& m,
                                    int threads) {
  const int K = m.classes;
  const std::size_t patterns = data.num_patterns();
  const ModelLayout layout = LayoutOf(m);
  // The blocks' log factors, once.
  std::vector<double> logs(2 * m.probs.size());
  ForEachBlock(layout, [&](const auto& block) { block.LogFactors(m, logs.data()); });

  PatternPosteriors out;
  out.log_marginal.assign(patterns, 0.0);
  out.posteriors.assign(patterns * K, 0.0);
  // This is a ceiling division: 2500 patterns make 3 blocks, the last covering patterns 2048 to
  // 2499.
  const std::size_t blocks = (patterns + kPatternBlock - 1) / kPatternBlock;
  ParallelFor(blocks, threads, [&](std::size_t b) {
    const std::size_t p0 = b * kPatternBlock;
    const std::size_t p1 = std::min(patterns, p0 + kPatternBlock);
    // Per pattern and class: the prior's log term, then each block's
    // log-density of the pattern's answers.
    std::vector<double> joint((p1 - p0) * K);
    // The prior must run first, because its LogRows sets each row and the blocks then add to it.
    // The padding equals K here, so the rows lie back to back.
    WithPrior(layout, [&](const auto& prior) {
      prior.LogRows(m, p0, p1 - p0, static_cast<std::size_t>(K), joint.data());
    });
    ForEachBlock(layout, [&](const auto& block) {
      block.AddLogDensity(data, p0, p1, m, logs.data(), joint.data());
    });
    for (std::size_t p = p0; p < p1; ++p) {
      const double* row = joint.data() + (p - p0) * K;
      double top = kMinusInf;
      for (int k = 0; k < K; ++k) top = std::max(top, row[k]);
      // If every class gives -infinity, the pattern is impossible: its log marginal is -infinity
      // and its posteriors stay at the 0 they were assigned.
      if (top == kMinusInf) {
        out.log_marginal[p] = kMinusInf;
        continue;
      }
      double sum = 0.0;
      for (int k = 0; k < K; ++k) sum += detmath::Exp(row[k] - top);
      // This is a log-sum-exp about the largest term. A row {ln 0.02, ln 0.06} gives sum 4/3, lm =
      // ln 0.08, and posteriors 0.25 and 0.75.
      const double lm = top + detmath::Log(sum);
      out.log_marginal[p] = lm;
      for (int k = 0; k < K; ++k) {
        out.posteriors[p * K + k] = detmath::Exp(row[k] - lm);
      }
    }
  });
  // The scan runs after the parallel loop, in pattern order, so the first impossible pattern found
  // does not depend on the number of threads.
  for (std::size_t p = 0; p < patterns; ++p) {
    if (out.log_marginal[p] == kMinusInf) {
      out.any_impossible = true;
      out.first_impossible = p;
      break;
    }
  }
  return out;
}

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

std::vector<int> SortClasses(Parameters& m) {
  const int K = m.classes;
  const ModelLayout layout = LayoutOf(m);
  std::vector<double> key(K, 0.0);
  // Each block adds its own per-class key, and the sum settles the ties the prior leaves.
  ForEachBlock(layout, [&](const auto& block) { block.AddOrderKey(m, key); });
  std::vector<int> order(K);
  std::iota(order.begin(), order.end(), 0);
  WithPrior(layout, [&](const auto& prior) {
    // The prior decides wherever its keys differ; otherwise the larger summed key comes first, and
    // stable_sort keeps full ties in their old order. For example, shares {0.3, 0.5, 0.2} give
    // order {1, 0, 2}.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
      bool decided = false;
      const bool before = prior.Before(m, a, b, &decided);
      return decided ? before : key[a] > key[b];
    });
  });
  // The result goes into a separate Parameters because every Permute reads m's old values; it is
  // moved over only after all of them have run.
  Parameters sorted = Parameters::Shaped(K, m);
  WithPrior(layout, [&](const auto& prior) { prior.Permute(m, order, &sorted); });
  ForEachBlock(layout, [&](const auto& block) { block.Permute(m, order, &sorted); });
  m = std::move(sorted);
  return order;
}

Parameters::Parameters(int k, const std::vector<int>& categories)
    : Parameters(k, static_cast<int>(categories.size())) {
  bool all_two = true;
  for (int c : categories) all_two = all_two && c == 2;
  // When all items are binary, the delegated compact layout is kept: one value per item, no ncat
  // or offsets, and width equal to items.
  if (all_two) return;
  ncat = categories;
  offsets.resize(categories.size());
  width = 0;
  // Two-category items take one slot and the others one per category, so categories {2, 3, 2} give
  // offsets {0, 1, 4} and width 5.
  for (std::size_t j = 0; j < categories.size(); ++j) {
    offsets[j] = width;
    width += categories[j] == 2 ? 1 : categories[j];
  }
  probs.assign(std::size_t(k) * width, 0.0);
}

Parameters Parameters::Shaped(int k, const Parameters& like) {
  Parameters m = like.ncat.empty() ? Parameters(k, like.items) : Parameters(k, like.ncat);
  if (like.design) {
    m.design = like.design;
    // The coefficients start at zero, and the shares stay as the constructor set them, all 0.
    m.coefficients.assign(std::size_t(k - 1) * like.design->predictors, 0.0);
  }
  return m;
}

double TableCells(const std::vector<int>& categories) {
  double cells = 1.0;
  for (int c : categories) cells *= c;
  return cells;
}

bool DegreesOfFreedomApply(const std::vector<int>& categories, double total_weight) {
  const double cells = TableCells(categories);
  // For example, 20 binary items give 1048576 cells, and the test applies only once the total
  // weight reaches 1048.576.
  return cells <= std::ldexp(1.0, 62) && cells <= kMaxCellsPerRow * total_weight;
}

long long Parameters::free_parameters() const {
  const ModelLayout layout = LayoutOf(*this);
  long long npar = 0;
  WithPrior(layout, [&](const auto& prior) { npar += prior.FreeParameters(classes); });
  ForEachBlock(layout, [&](const auto& block) { npar += block.FreeParameters(classes); });
  return npar;
}

std::optional<long long> Parameters::degrees_of_freedom() const {
  // The cells of the table of all answer patterns: the product of the
  // blocks' cells, while it stays below 2^62.
  const ModelLayout layout = LayoutOf(*this);
  std::uint64_t cells = 1;
  bool fits = true;
  ForEachBlock(layout, [&](const auto& block) {
    const std::optional<std::uint64_t> c = block.Cells();
    std::uint64_t product = 0;
    // A block with no cell count, or a product that overflows or passes 2^62, ends the count, and
    // fits stays false for every later block.
    if (!fits || !c || __builtin_mul_overflow(cells, *c, &product) ||
        product > (std::uint64_t(1) << 62)) {
      fits = false;
    } else {
      cells = product;
    }
  });
  if (!fits) return std::nullopt;
  // The result is cells - 1 minus the free parameters, which can be negative.
  return static_cast<long long>(cells - 1) - free_parameters();
}

int ModalClass(const double* posteriors, int classes) {
  int modal = 0;
  for (int k = 1; k < classes; ++k) {
    if (posteriors[k] > posteriors[modal]) modal = k;
  }
  return modal;
}

}  // namespace analysis
