// Bivariate residuals: for every item pair (a, b), Pearson X-squared of the
// pair's 2x2 table over the rows that answered both, with the expected
// counts from the model, N_ab sum_k pi_k P(y_a | k) P(y_b | k).
//
// The observed tables come from pattern-level pairwise sums: items are
// taken in blocks, and one pass over the patterns adds each pattern's
// weight into the rows of its block's items that it answered 1 (and, with
// missing responses, answered at all).  Each pair is visited once per
// pattern, so 1000 items (500,000 pairs) cost one pass of the patterns per
// block, not one per pair.  Every sum is taken in pattern order, so the
// results do not depend on the blocks or the thread count.
#include <algorithm>
#include <cmath>
#include <vector>

#include "analysis/parallel.h"
#include "diagnostics_internal.h"

namespace analysis::detail {
namespace {

constexpr int kItemBlock = 32;

// Index of pair (a, b), a < b, in the order (0,1), (0,2), .., (1,2), ..
std::size_t PairIndex(std::size_t a, std::size_t b, std::size_t items) {
  return a * items - a * (a + 1) / 2 + (b - a - 1);
}

// The pair's residual from its observed table (o[x][y] = rows with y_a = x,
// y_b = y) and the model.
std::optional<double> Residual(const Parameters& m, int a, int b,
                               const double o[2][2]) {
  const double n = o[0][0] + o[0][1] + o[1][0] + o[1][1];
  if (!(n > 0.0)) return std::nullopt;
  double value = 0.0;
  for (int x = 0; x <= 1; ++x) {
    for (int y = 0; y <= 1; ++y) {
      double p = 0.0;
      for (int k = 0; k < m.classes; ++k) {
        const double pa = x == 1 ? m.prob(k, a) : 1.0 - m.prob(k, a);
        const double pb = y == 1 ? m.prob(k, b) : 1.0 - m.prob(k, b);
        p += m.shares[k] * pa * pb;
      }
      const double e = n * p;
      if (e > 0.0) value += (o[x][y] - e) * (o[x][y] - e) / e;
    }
  }
  return value;
}

}  // namespace

std::vector<BivariateResidual> ComputeBivariateResiduals(const Dataset& data,
                                                         const Parameters& m,
                                                         int threads) {
  const std::size_t J = data.num_items();
  std::vector<BivariateResidual> out;
  if (J < 2) return out;
  out.resize(J * (J - 1) / 2);
  const std::size_t patterns = data.num_patterns();
  const bool missing = data.has_missing();
  const double n = data.total_weight();

  // Without missing responses the tables follow from the 1-1 counts and
  // each item's count of 1s.
  std::vector<double> ones(J, 0.0);
  for (std::size_t p = 0; p < patterns; ++p) {
    for (std::size_t j = 0; j < J; ++j) {
      if (data.cell(p, j) == kOne) ones[j] += data.weights[p];
    }
  }

  const std::size_t blocks = (J + kItemBlock - 1) / kItemBlock;
  ParallelFor(blocks, threads, [&](std::size_t block) {
    const std::size_t a0 = block * kItemBlock;
    const std::size_t a1 = std::min(J, a0 + kItemBlock);
    const std::size_t rows = a1 - a0;
    // Per item a of the block and every item b: weighted counts of rows
    // with y_a = 1 and y_b = 1; with missing responses also y_a = 1 and b
    // answered, a answered and y_b = 1, and both answered.
    std::vector<double> c11(rows * J, 0.0);
    std::vector<double> c1o, co1, coo;
    if (missing) {
      c1o.assign(rows * J, 0.0);
      co1.assign(rows * J, 0.0);
      coo.assign(rows * J, 0.0);
    }
    std::vector<double> one_w(J), obs_w(J);
    for (std::size_t p = 0; p < patterns; ++p) {
      const double w = data.weights[p];
      const std::uint8_t* y = data.cells.data() + p * J;
      bool any = false;
      for (std::size_t a = a0; a < a1; ++a) any |= y[a] != kMissing;
      if (!any) continue;
      for (std::size_t b = a0 + 1; b < J; ++b) {
        one_w[b] = y[b] == kOne ? w : 0.0;
        obs_w[b] = y[b] != kMissing ? w : 0.0;
      }
      for (std::size_t a = a0; a < a1; ++a) {
        const std::size_t row = (a - a0) * J;
        if (y[a] == kOne) {
          double* r11 = &c11[row];
          for (std::size_t b = a + 1; b < J; ++b) r11[b] += one_w[b];
          if (missing) {
            double* r1o = &c1o[row];
            for (std::size_t b = a + 1; b < J; ++b) r1o[b] += obs_w[b];
          }
        }
        if (missing && y[a] != kMissing) {
          double* ro1 = &co1[row];
          double* roo = &coo[row];
          for (std::size_t b = a + 1; b < J; ++b) {
            ro1[b] += one_w[b];
            roo[b] += obs_w[b];
          }
        }
      }
    }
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
        r.value = Residual(m, static_cast<int>(a), static_cast<int>(b), o);
      }
    }
  });
  return out;
}

}  // namespace analysis::detail
