// Bivariate residuals: for every item pair (a, b), Pearson X-squared of the
// pair's C_a x C_b table over the rows that answered both, with the
// expected counts from the model, N_ab sum_k pi_k P(y_a | k) P(y_b | k).
// Models of 0/1 items take the path below built for very many items;
// items of more categories a pair at a time.
//
// The observed tables come from pattern-level pairwise sums: items are
// taken in blocks of 32, one block per task, and each pattern adds its
// weight into the rows of its block's items that it answered 1 (and, with
// missing responses, answered at all).  Each pair is visited once per
// pattern, so 1000 items (500,000 pairs) cost one pass over the patterns,
// not one per pair.  Every sum is taken in pattern order, so the results
// do not depend on the blocks or the thread count.
#include <algorithm>
#include <cmath>
#include <vector>

#include "analysis/common/parallel.h"
#include "analysis/inference/internal/diagnostics_internal.h"

namespace analysis::detail {
namespace {

constexpr std::size_t kItemBlock = 32;
// Patterns are turned into rows of doubles a chunk at a time, and the
// threads are started once per chunk: at least kPatternChunk patterns, and
// as many more as fit in kChunkValues doubles, so that a data set of many
// patterns and few items does not start threads every few hundred
// patterns (and no more than the data have).  Every sum is taken in
// pattern order whatever the chunk.
constexpr std::size_t kPatternChunk = 256;
constexpr std::size_t kChunkValues = std::size_t(1) << 19;

// Index of pair (a, b), a < b, in the order (0,1), (0,2), .., (1,2), ..
std::size_t PairIndex(std::size_t a, std::size_t b, std::size_t items) {
  return a * items - a * (a + 1) / 2 + (b - a - 1);
}

// The pair's residual from its observed table (o[x][y] = rows with y_a = x,
// y_b = y) and the model.
std::optional<double> Residual(const Parameters& m, const CategoryTables& given,
                               int a, int b, const double o[2][2]) {
  const double n = o[0][0] + o[0][1] + o[1][0] + o[1][1];
  if (!(n > 0.0)) return std::nullopt;
  double value = 0.0;
  for (int x = 0; x <= 1; ++x) {
    for (int y = 0; y <= 1; ++y) {
      const double* pa = given.at(a, x);
      const double* pb = given.at(b, y);
      double p = 0.0;
      for (int k = 0; k < m.classes; ++k) p += m.shares[k] * pa[k] * pb[k];
      const double e = n * p;
      if (e > 0.0) value += (o[x][y] - e) * (o[x][y] - e) / e;
    }
  }
  return value;
}

// Items of any number of categories: each pair's C_a x C_b table over the
// rows that answered both, summed pattern by pattern in pattern order, one
// task per pair.
std::vector<BivariateResidual> CategoryResiduals(const Dataset& data, const Parameters& m,
                                                 const CategoryTables& given, int threads) {
  const std::size_t J = data.num_items();
  std::vector<BivariateResidual> out(J * (J - 1) / 2);
  const std::size_t patterns = data.num_patterns();
  ParallelFor(out.size(), threads, [&](std::size_t index) {
    // The pair of this index.
    std::size_t a = 0;
    while (PairIndex(a, J - 1, J) < index) ++a;
    const std::size_t b = a + 1 + (index - PairIndex(a, a + 1, J));
    const int ca = given.categories[a];
    const int cb = given.categories[b];
    std::vector<double> o(std::size_t(ca) * cb, 0.0);
    for (std::size_t p = 0; p < patterns; ++p) {
      const std::uint8_t ya = data.cell(p, a);
      const std::uint8_t yb = data.cell(p, b);
      if (IsMissing(ya) || IsMissing(yb)) continue;
      o[std::size_t(ya) * cb + yb] += data.weights[p];
    }
    double n = 0.0;
    for (double v : o) n += v;
    BivariateResidual& r = out[index];
    r.a = static_cast<int>(a);
    r.b = static_cast<int>(b);
    if (!(n > 0.0)) return;
    double value = 0.0;
    for (int x = 0; x < ca; ++x) {
      for (int y = 0; y < cb; ++y) {
        const double* pa = given.at(static_cast<int>(a), x);
        const double* pb = given.at(static_cast<int>(b), y);
        double pr = 0.0;
        for (int k = 0; k < m.classes; ++k) pr += m.shares[k] * pa[k] * pb[k];
        const double e = n * pr;
        const double obs = o[std::size_t(x) * cb + y];
        if (e > 0.0) value += (obs - e) * (obs - e) / e;
      }
    }
    r.value = value;
  });
  return out;
}

}  // namespace

std::vector<BivariateResidual> ComputeBivariateResiduals(const Dataset& data,
                                                         const Parameters& m,
                                                         int threads) {
  const std::size_t J = data.num_items();
  std::vector<BivariateResidual> out;
  if (J < 2) return out;
  if (!m.ncat.empty()) return CategoryResiduals(data, m, CategoryTablesOf(m), threads);
  out.resize(J * (J - 1) / 2);
  const std::size_t patterns = data.num_patterns();
  const bool missing = data.has_missing();
  const double n = data.total_weight();
  const CategoryTables given = CategoryTablesOf(m);

  // Without missing responses the tables follow from the 1-1 counts and
  // each item's count of 1s.
  std::vector<double> ones(J, 0.0);
  for (std::size_t p = 0; p < patterns; ++p) {
    for (std::size_t j = 0; j < J; ++j) {
      if (data.cell(p, j) == kOne) ones[j] += data.weights[p];
    }
  }

  const std::size_t blocks = (J + kItemBlock - 1) / kItemBlock;
  // Per block and item a of the block, for every item b: weighted counts of
  // rows with y_a = 1 and y_b = 1; with missing responses also y_a = 1 and
  // b answered, a answered and y_b = 1, and both answered.
  struct BlockSums {
    std::vector<double> c11, c1o, co1, coo;
  };
  std::vector<BlockSums> sums(blocks);
  for (std::size_t block = 0; block < blocks; ++block) {
    const std::size_t rows = std::min(J, (block + 1) * kItemBlock) - block * kItemBlock;
    sums[block].c11.assign(rows * J, 0.0);
    if (missing) {
      sums[block].c1o.assign(rows * J, 0.0);
      sums[block].co1.assign(rows * J, 0.0);
      sums[block].coo.assign(rows * J, 0.0);
    }
  }
  // A chunk of patterns is turned into rows of doubles once (the weight
  // where the answer is 1, or where there is an answer), then every block
  // adds the chunk's rows in pattern order.
  const std::size_t chunk =
      std::min(std::max(kPatternChunk, kChunkValues / J), std::max<std::size_t>(patterns, 1));
  std::vector<double> one_w(chunk * J), obs_w(missing ? chunk * J : 0);
  for (std::size_t start = 0; start < patterns; start += chunk) {
    const std::size_t count = std::min(chunk, patterns - start);
    for (std::size_t r = 0; r < count; ++r) {
      const double w = data.weights[start + r];
      const std::uint8_t* y = data.cells.data() + (start + r) * J;
      double* ones_row = &one_w[r * J];
      for (std::size_t b = 0; b < J; ++b) ones_row[b] = y[b] == kOne ? w : 0.0;
      if (missing) {
        double* obs_row = &obs_w[r * J];
        for (std::size_t b = 0; b < J; ++b) obs_row[b] = !IsMissing(y[b]) ? w : 0.0;
      }
    }
    ParallelFor(blocks, threads, [&](std::size_t block) {
      const std::size_t a0 = block * kItemBlock;
      const std::size_t a1 = std::min(J, a0 + kItemBlock);
      BlockSums& bs = sums[block];
      for (std::size_t r = 0; r < count; ++r) {
        const std::uint8_t* y = data.cells.data() + (start + r) * J;
        const double* ones_row = &one_w[r * J];
        const double* obs_row = missing ? &obs_w[r * J] : nullptr;
        for (std::size_t a = a0; a < a1; ++a) {
          const std::size_t row = (a - a0) * J;
          if (y[a] == kOne) {
            double* r11 = &bs.c11[row];
            for (std::size_t b = a + 1; b < J; ++b) r11[b] += ones_row[b];
            if (missing) {
              double* r1o = &bs.c1o[row];
              for (std::size_t b = a + 1; b < J; ++b) r1o[b] += obs_row[b];
            }
          }
          if (missing && !IsMissing(y[a])) {
            double* ro1 = &bs.co1[row];
            double* roo = &bs.coo[row];
            for (std::size_t b = a + 1; b < J; ++b) {
              ro1[b] += ones_row[b];
              roo[b] += obs_row[b];
            }
          }
        }
      }
    });
  }

  ParallelFor(blocks, threads, [&](std::size_t block) {
    const std::size_t a0 = block * kItemBlock;
    const std::size_t a1 = std::min(J, a0 + kItemBlock);
    const std::vector<double>& c11 = sums[block].c11;
    const std::vector<double>& c1o = sums[block].c1o;
    const std::vector<double>& co1 = sums[block].co1;
    const std::vector<double>& coo = sums[block].coo;
    for (std::size_t a = a0; a < a1; ++a) {
      const std::size_t row = (a - a0) * J;
      for (std::size_t b = a + 1; b < J; ++b) {
        double o[2][2];
        o[1][1] = c11[row + b];
        if (missing) {
          o[1][0] = c1o[row + b] - o[1][1];
          o[0][1] = co1[row + b] - o[1][1];
          o[0][0] = coo[row + b] - o[1][1] - o[1][0] - o[0][1];
        } else {
          o[1][0] = ones[a] - o[1][1];
          o[0][1] = ones[b] - o[1][1];
          o[0][0] = n - ones[a] - ones[b] + o[1][1];
        }
        BivariateResidual& r = out[PairIndex(a, b, J)];
        r.a = static_cast<int>(a);
        r.b = static_cast<int>(b);
        r.value = Residual(m, given, static_cast<int>(a), static_cast<int>(b), o);
      }
    }
  });
  return out;
}

}  // namespace analysis::detail
