// The block of items with more than two categories: every stage's part of
// the model rho_kjc = P(answer c | class k).
#include "analysis/model/nominal_items.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>
#include <vector>

#include "analysis/common/det_math.h"
#include "analysis/common/lanes.h"
#include "analysis/common/uniform.h"

namespace analysis {

// Each item's offset is the running sum of C_i - 1 over the items before it. For categories {3, 4,
// 3} the offsets are 0, 2 and 5, and per_class_ ends at 7.
NominalItems::NominalItems(int first, std::vector<int> categories)
    : first_(first), cats_(std::move(categories)) {
  param_offset_.resize(cats_.size());
  for (std::size_t i = 0; i < cats_.size(); ++i) {
    param_offset_[i] = per_class_;
    per_class_ += cats_[i] - 1;
  }
}

// The product of the category counts. It gives nullopt as soon as a multiplication overflows 64
// bits or the running product passes 2^62. For {3, 4, 3} it returns 36.
std::optional<std::uint64_t> NominalItems::Cells() const {
  std::uint64_t cells = 1;
  for (int c : cats_) {
    if (__builtin_mul_overflow(cells, static_cast<std::uint64_t>(c), &cells) ||
        cells > (std::uint64_t(1) << 62)) {
      return std::nullopt;
    }
  }
  return cells;
}

void NominalItems::LogFactors(const Parameters& m, double* logs) const {
  // A class's values of the block's items lie side by side.
  const std::size_t values = m.index(0, first_ + count() - 1) + cats_.back() - m.index(0, first_);
  for (int k = 0; k < m.classes; ++k) {
    const std::size_t at = m.index(k, first_);
    // The logs are written at the same offsets as the probabilities, so index(k, j) + c addresses
    // both.
    detmath::Logs(m.probs.data() + at, values, logs + at);
  }
}

namespace {

// to[k] = from[k] + add[k] for k < n, with n = kN when kN > 0 (4 or 8:
// one vector); `to` may be `from`.
template <std::size_t kN>
void AddRow(const double* from, const double* add, std::size_t n, double* to) {
  // With kN > 0, n is not read: exactly kN lanes are loaded and stored. So kN must equal the
  // padded row length.
  if constexpr (kN > 0) {
    Lanes<kN> a, b;
    LoadLanes<kN>(from, a);
    LoadLanes<kN>(add, b);
    StoreLanes<kN>(a + b, to);
  } else {
    for (std::size_t k = 0; k < n; ++k) to[k] = from[k] + add[k];
  }
}

template <std::size_t kN>
void AddInto(const double* add, std::size_t n, double* to) {
  AddRow<kN>(to, add, n, to);
}

// Calls f with std::integral_constant<std::size_t, 4 or 8> when n is 4 or
// 8 (rows of one chunk of classes), with 0 otherwise.
template <class F>
void WithRowLength(std::size_t n, F&& f) {
  // The row length is the padded class count, so the vector paths are used only for 4 or 8 padded
  // classes.
  if (n == 4) {
    f(std::integral_constant<std::size_t, 4>{});
  } else if (n == 8) {
    f(std::integral_constant<std::size_t, 8>{});
  } else {
    f(std::integral_constant<std::size_t, 0>{});
  }
}

}  // namespace

// A code's first item is its lowest digit, code = d_0 + R_0 d_1 + R_0 R_1 d_2 + ... In a group of
// two 3-category items without missing answers, the first item fills rows 0..2 with ln rho(0..2).
// The second then writes row 3d + c = row c + ln rho(d), giving 9 rows.
void NominalItems::GroupTable(const Parameters& m, const double* logs,
                              const ItemGroup& group, bool any_missing,
                              std::size_t padded_classes, double* /*scratch1*/,
                              double* /*scratch2*/, double* table) const {
  const int K = m.classes;
  const std::size_t KP = padded_classes;
  // Item h of the group multiplies the codes so far by its digits:
  // row[d * size + c] = row[c] + ln rho(d), with the factor 1 (log 0) of
  // a missing answer, which copies the row.  The digit 0 part is written
  // last, in place.  The item's factors are first laid out a row per
  // category, every class side by side; padding classes add -0, which
  // leaves every value as it is.
  std::fill(table, table + KP, 0.0);
  std::vector<double> factors;
  std::size_t size = 1;
  for (int j = group.first; j < group.first + group.count; ++j) {
    const int i = j - first_;
    const int radix = Radix(i, any_missing);
    const int C = cats_[i];
    // Padding classes k >= K keep -0.0. Adding -0.0 to the table's zeros leaves +0, so the padding
    // columns stay 0.
    factors.assign(static_cast<std::size_t>(C) * KP, -0.0);
    for (int k = 0; k < K; ++k) {
      const double* f = logs + m.index(k, j);
      for (int d = 0; d < C; ++d) factors[static_cast<std::size_t>(d) * KP + k] = f[d];
    }
    WithRowLength(KP, [&](auto n) {
      for (std::size_t c = 0; c < size; ++c) {
        const double* row = table + c * KP;
        // Digits run downward so that row c is read for every d > 0 before the d = 0 write
        // overwrites it in place. Rows d * size + c with d >= 1 lie at or past size, so they never
        // clobber a source row still to be read.
        for (int d = radix - 1; d >= 0; --d) {
          double* to = table + (static_cast<std::size_t>(d) * size + c) * KP;
          if (d == C) {  // the missing digit
            std::copy(row, row + KP, to);
          } else if (d > 0) {
            const double* add = factors.data() + static_cast<std::size_t>(d) * KP;
            AddRow<decltype(n)::value>(row, add, KP, to);
          } else {
            AddInto<decltype(n)::value>(factors.data(), KP, to);
          }
        }
      }
    });
    size *= static_cast<std::size_t>(radix);
  }
  // Rows between the codes' product and group.rows are zeroed, so a padded group leaves no stale
  // values there.
  std::fill(table + size * KP, table + static_cast<std::size_t>(group.rows) * KP, 0.0);
}

// The per-code rows of each group are read at row offset group.table of `tables`. A code's weight
// is spread to each item's answered category. Its digits are tracked by the odometer below, which
// matches GroupTable's lowest-digit-first order.
void NominalItems::MStep(const double* tables, const ItemGroup* groups,
                         int group_count, bool any_missing,
                         std::size_t padded_classes, const Parameters& in,
                         Parameters* out, double* numerators,
                         double* /*denominators*/) const {
  const int K = in.classes;
  const std::size_t KP = padded_classes;
  // Per group, code by code: its digits, then the code's row of posterior
  // weights (every class side by side) added to the row of each item's
  // answered category, in code order; the rows then go to the numerators.
  std::vector<int> digit;
  std::vector<double> sums;
  for (int g = 0; g < group_count; ++g) {
    const ItemGroup& group = groups[g];
    const double* table = tables + static_cast<std::size_t>(group.table) * KP;
    int rows = 1;
    // Item h's C rows in `sums` begin at first_row[h], one row per category. The missing digit has
    // no row.
    std::vector<std::size_t> first_row(group.count);  // item h's rows in sums
    std::size_t sum_rows = 0;
    for (int h = 0; h < group.count; ++h) {
      const int i = group.first + h - first_;
      rows *= Radix(i, any_missing);
      first_row[h] = sum_rows;
      sum_rows += static_cast<std::size_t>(cats_[i]);
    }
    sums.assign(sum_rows * KP, 0.0);
    digit.assign(group.count, 0);
    WithRowLength(KP, [&](auto n) {
      for (int code = 0; code < rows; ++code) {
        const double* v = table + static_cast<std::size_t>(code) * KP;
        for (int h = 0; h < group.count; ++h) {
          const int d = digit[h];
          // The missing digit's weight is dropped, so a missing answer adds to neither the
          // numerator nor the denominator.
          if (d == cats_[group.first + h - first_]) continue;  // missing
          const std::size_t at = (first_row[h] + static_cast<std::size_t>(d)) * KP;
          AddInto<decltype(n)::value>(v, KP, sums.data() + at);
        }
        // The next code's digits.
        for (int h = 0; h < group.count; ++h) {
          // This is an odometer step: item h's digit increments, and only when it wraps to 0 does
          // the carry go on to item h + 1.
          if (++digit[h] < Radix(group.first + h - first_, any_missing)) break;
          digit[h] = 0;
        }
      }
    });
    for (int h = 0; h < group.count; ++h) {
      const int j = group.first + h;
      const int C = cats_[j - first_];
      for (int k = 0; k < K; ++k) {
        double* to = numerators + in.index(k, j);
        for (int d = 0; d < C; ++d) {
          // This writes the padded-row sums into the numerators in Parameters' layout, keeping
          // only the K real classes.
          to[d] = sums[(first_row[h] + static_cast<std::size_t>(d)) * KP + k];
        }
      }
    }
  }
  for (int k = 0; k < K; ++k) {
    for (int i = 0; i < count(); ++i) {
      const std::size_t at = in.index(k, first_ + i);
      double den = 0.0;
      // The denominator is the class's total weight over the item's answered categories.
      for (int c = 0; c < cats_[i]; ++c) den += numerators[at + c];
      // A class with no posterior weight among the cases that answered
      // the item learns nothing about it: the values stay.
      for (int c = 0; c < cats_[i]; ++c) {
        out->probs[at + c] = den > 0.0 ? numerators[at + c] / den : in.probs[at + c];
      }
    }
  }
}

void NominalItems::AddLogDensity(const Dataset& data, std::size_t p0,
                                 std::size_t p1, const Parameters& m,
                                 const double* logs, double* joint) const {
  const int K = m.classes;
  const int J = m.items;
  // Row p - p0 of `joint` holds the K class log densities of case p, and the block's log factors
  // are added to it. A case's cells are J bytes, and an answered cell is its category index.
  for (std::size_t p = p0; p < p1; ++p) {
    const std::uint8_t* y = data.cells.data() + p * J;
    double* row = joint + (p - p0) * K;
    for (int k = 0; k < K; ++k) {
      double sum = row[k];
      for (int j = first_; j < first_ + count(); ++j) {
        if (!IsMissing(y[j])) sum += logs[m.index(k, j) + y[j]];
      }
      row[k] = sum;
    }
  }
}

void NominalItems::ToUnbounded(const Parameters& m, double limit, double* theta,
                               std::vector<double>* logs) const {
  // Only the first half of `logs` is filled here.
  logs->resize(2 * m.probs.size());
  LogFactors(m, logs->data());
  const double* l = logs->data();
  for (int k = 0; k < m.classes; ++k) {
    for (int i = 0; i < count(); ++i) {
      const std::size_t at = m.index(k, first_ + i);
      // Category 0's log is floored at -limit. With limit 30, rho_0 = 0 and rho_c = 0.5, the logit
      // is -0.693 + 30 ≈ 29.31, inside the clamp.
      const double ref = std::max(l[at], -limit);
      double* t = theta + ParameterIndex(k, i);
      for (int c = 1; c < cats_[i]; ++c) {
        t[c - 1] = std::clamp(std::max(l[at + c], -limit) - ref, -limit, limit);
      }
    }
  }
}

// The logits are turned into probabilities by a softmax in which category 0's logit is 0.
// Subtracting top keeps every exponent at or below 0. With t = {ln 2, ln 3}, top = ln 3, the terms
// are 1/3, 2/3 and 1, their sum is 2, and the probabilities are 1/6, 1/3 and 1/2.
void NominalItems::FromUnbounded(const double* theta, Parameters* m) const {
  for (int k = 0; k < m->classes; ++k) {
    for (int i = 0; i < count(); ++i) {
      const std::size_t at = m->index(k, first_ + i);
      const double* t = theta + ParameterIndex(k, i);
      // top starts at 0 because category 0's logit is 0, so Exp(-top) is its term.
      double top = 0.0;
      for (int c = 1; c < cats_[i]; ++c) top = std::max(top, t[c - 1]);
      double sum = detmath::Exp(-top);
      m->probs[at] = sum;
      for (int c = 1; c < cats_[i]; ++c) {
        const double e = detmath::Exp(t[c - 1] - top);
        m->probs[at + c] = e;
        sum += e;
      }
      for (int c = 0; c < cats_[i]; ++c) m->probs[at + c] /= sum;
    }
  }
}

void NominalItems::Scores(const std::uint8_t* y, const double* post,
                          const Parameters& m, double* score) const {
  for (int k = 0; k < m.classes; ++k) {
    for (int i = 0; i < count(); ++i) {
      const int j = first_ + i;
      double* s = score + ParameterIndex(k, i);
      const std::size_t at = m.index(k, j);
      for (int c = 1; c < cats_[i]; ++c) {
        // Category 0 has no logit, so the score has only the C - 1 entries for c >= 1. post[k] is
        // the case's posterior weight of class k.
        s[c - 1] = IsMissing(y[j])
                       ? 0.0
                       : post[k] * ((y[j] == c ? 1.0 : 0.0) - m.probs[at + c]);
      }
    }
  }
}

void NominalItems::FixedStart(Parameters* m) const {
  const int K = m->classes;
  for (int k = 0; k < K; ++k) {
    // ln r_k with r_k = (k + 1) / (K - k). With K = 1, r = 1 and the start is uniform.
    const double log_ratio =
        detmath::Log(static_cast<double>(k + 1) / static_cast<double>(K - k));
    for (int i = 0; i < count(); ++i) {
      const std::size_t at = m->index(k, first_ + i);
      const int C = cats_[i];
      double sum = 0.0;
      for (int c = 0; c < C; ++c) {
        // For K = 3, class 0 and C = 3, the terms are 1, 3^-0.5 ≈ 0.577 and 1/3. They normalise to
        // about 0.523, 0.302 and 0.175.
        m->probs[at + c] = detmath::Exp(log_ratio * c / (C - 1));
        sum += m->probs[at + c];
      }
      for (int c = 0; c < C; ++c) m->probs[at + c] /= sum;
    }
  }
}

void NominalItems::RandomStart(pcg64& rng, Parameters* m) const {
  for (int k = 0; k < m->classes; ++k) {
    for (int i = 0; i < count(); ++i) {
      const std::size_t at = m->index(k, first_ + i);
      double sum = 0.0;
      for (int c = 0; c < cats_[i]; ++c) {
        // Draws are taken class by class, item by item, category by category, so the same rng
        // state gives the same start.
        m->probs[at + c] = Uniform(rng);
        sum += m->probs[at + c];
      }
      for (int c = 0; c < cats_[i]; ++c) m->probs[at + c] /= sum;
    }
  }
}

// The mean category score is added to key[k] rather than assigned, so `key` must already hold at
// least `classes` entries, accumulated across blocks.
void NominalItems::AddOrderKey(const Parameters& m, std::vector<double>& key) const {
  for (int k = 0; k < m.classes; ++k) {
    for (int i = 0; i < count(); ++i) {
      const std::size_t at = m.index(k, first_ + i);
      double score = 0.0;
      for (int c = 1; c < cats_[i]; ++c) score += m.probs[at + c] * c;
      key[k] += score / (cats_[i] - 1);
    }
  }
}

void NominalItems::Permute(const Parameters& from, const std::vector<int>& order,
                           Parameters* to) const {
  // New class c takes old class order[c], item by item.
  for (int c = 0; c < from.classes; ++c) {
    for (int i = 0; i < count(); ++i) {
      const std::size_t src = from.index(order[c], first_ + i);
      const std::size_t dst = to->index(c, first_ + i);
      std::copy(from.probs.begin() + src, from.probs.begin() + src + cats_[i],
                to->probs.begin() + dst);
    }
  }
}

void NominalItems::Split(const Parameters& m, int c, double shift,
                         Parameters* s) const {
  // Every one of the K classes is copied first. Class c is then overwritten and class K is
  // written, so `s` must have room for K + 1 classes.
  const int K = m.classes;
  for (int k = 0; k < K; ++k) {
    for (int i = 0; i < count(); ++i) {
      const std::size_t src = m.index(k, first_ + i);
      std::copy(m.probs.begin() + src, m.probs.begin() + src + cats_[i],
                s->probs.begin() + s->index(k, first_ + i));
    }
  }
  for (int i = 0; i < count(); ++i) {
    const int C = cats_[i];
    const std::size_t src = m.index(c, first_ + i);
    for (int sign : {1, -1}) {
      const std::size_t dst = s->index(sign > 0 ? c : K, first_ + i);
      double sum = 0.0;
      for (int d = 0; d < C; ++d) {
        // The floor keeps Log finite. With C = 3, shift 1 and rho = {0.5, 0.3, 0.2}, class c
        // becomes proportional to 0.5, 0.3e^0.5 and 0.2e before renormalising.
        const double rho = std::max(m.probs[src + d], 1e-6);
        const double v = detmath::Exp(detmath::Log(rho) + sign * shift * d / (C - 1));
        s->probs[dst + d] = v;
        sum += v;
      }
      for (int d = 0; d < C; ++d) s->probs[dst + d] /= sum;
    }
  }
}

void NominalItems::Simulate(const Parameters& m, int k, const std::uint8_t* answered,
                            pcg64& rng, std::uint8_t* row) const {
  for (int i = 0; i < count(); ++i) {
    const int j = first_ + i;
    // An item missing in `answered` stays missing in the simulated row.
    if (IsMissing(answered[j])) {
      row[j] = kMissing;
      continue;
    }
    const double u = Uniform(rng);
    const std::size_t at = m.index(k, j);
    int c = 0;
    // The search stops at the last category even when rounding leaves the cumulative sum below u.
    double cumulative = m.probs[at];
    while (c + 1 < cats_[i] && u >= cumulative) cumulative += m.probs[at + ++c];
    row[j] = static_cast<std::uint8_t>(c);
  }
}

}  // namespace analysis
