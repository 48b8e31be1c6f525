// The block of 0/1 items: every stage's part of the model rho_kj =
// P(answer 1 | class k).
#include "binary_items.h"

#include <algorithm>
#include <cmath>

#include "det_math.h"
#include "uniform.h"

namespace analysis {

// Writes the log factors of this block's items into `logs` as two K×J arrays: log rho at [k*J+j]
// and log(1-rho) at [n + k*J+j], with n = K*J. Entries of items outside the block are left as they
// are, so other blocks can fill their own parts of the same buffer.
void BinaryItems::LogFactors(const Parameters& m, double* logs) const {
  const int J = m.items;
  const std::size_t n = m.probs.size();
  // A block that covers every item is one contiguous run, so a single call fills both halves.
  if (first_ == 0 && count_ == J) {
    detmath::LogsOfProbabilities(m.probs.data(), n, logs);
    return;
  }
  // Class by class: the pair of logs of each entry does not depend on its
  // neighbours, so the whole model's layout is kept.
  std::vector<double> part(2 * static_cast<std::size_t>(count_));
  for (int k = 0; k < m.classes; ++k) {
    // Row-major index of class k, item first_. Each class's run of count_ items is contiguous, but
    // the runs of different classes lie J apart.
    const std::size_t at = static_cast<std::size_t>(k) * J + first_;
    // `part` receives count_ values of log rho followed by count_ values of log(1-rho), which the
    // two copies split between the halves.
    detmath::LogsOfProbabilities(m.probs.data() + at, count_, part.data());
    std::copy(part.begin(), part.begin() + count_, logs + at);
    std::copy(part.begin() + count_, part.end(), logs + n + at);
  }
}

// Builds a table for `items` consecutive items starting at first_item. It has `stride` rows of KP
// log values. The row of code c = sum of d_i*base^i holds, per class, the sum over the group of
// log rho for digit 1, log(1-rho) for digit 0, and 0 for digit 2 (missing, base 3 only). stride
// must be at least base^items. Example with base 3 and items a, b: row 5 (a digit 2, b digit 1)
// ends as log rho_b.
void BinaryItems::GroupTable(const Parameters& m, const double* logs,
                             int first_item, int items, int base, int stride,
                             std::size_t padded_classes, double* one_row,
                             double* zero_row, double* table) const {
  const int K = m.classes;
  const int J = m.items;
  const std::size_t KP = padded_classes;
  const double* log_one = logs;
  const double* log_zero = logs + m.probs.size();
  double* __restrict one = one_row;
  double* __restrict zero = zero_row;
  // Item i of the group multiplies the codes so far by its digits:
  // row[d * base^i + c] = row[c] + factor(d), with the factor 1 (log 0) of
  // a missing answer.  The digit 0 part is written last, in place.
  std::fill(table, table + KP, 0.0);
  // size = base^(items done so far); rows 0..size-1 are complete at the top of each pass.
  std::size_t size = 1;
  for (int j = first_item; j < first_item + items;
       ++j, size *= static_cast<std::size_t>(base)) {
    for (int k = 0; k < K; ++k) {
      one[k] = log_one[static_cast<std::size_t>(k) * J + j];
      zero[k] = log_zero[static_cast<std::size_t>(k) * J + j];
    }
    for (std::size_t c = 0; c < size; ++c) {
      double* __restrict row = table + c * KP;
      double* __restrict row1 = table + (size + c) * KP;
      // row1 and row2 read `row` before it gets the zero factor. Writing digit 0 first would add
      // log(1-rho) into the other digits' rows.
      for (std::size_t k = 0; k < KP; ++k) row1[k] = row[k] + one[k];
      if (base == 3) {
        double* __restrict row2 = table + (2 * size + c) * KP;
        for (std::size_t k = 0; k < KP; ++k) row2[k] = row[k];
      }
      for (std::size_t k = 0; k < KP; ++k) row[k] = row[k] + zero[k];
    }
  }
  // Codes that use digits of items past the last one (a short last group)
  // never occur; keep them defined.
  std::fill(table + size * KP, table + static_cast<std::size_t>(stride) * KP, 0.0);
}

// Takes per-group tables of posterior weight (row g*stride+code, one value per class). For each
// class and item it sums the weight of codes answering 1 and of codes answering at all, then sets
// rho to their ratio. `digits` holds group_size digits per code, and groups follow each other from
// first_, group_size items each. Example: weight 0.3 on codes with 1, 0.1 with 0 and 0.2 missing
// gives 0.3/0.4 = 0.75.
void BinaryItems::MStep(const double* tables, int first_group, int groups,
                        int group_size, int stride, std::size_t padded_classes,
                        const std::uint8_t* digits, const Parameters& in,
                        Parameters* out, double* numerators,
                        double* denominators) const {
  const int K = in.classes;
  const int J = in.items;
  const std::size_t KP = padded_classes;
  // Only this block's entries are reset, so the buffers can be shared with the other blocks.
  for (int k = 0; k < K; ++k) {
    std::fill(numerators + static_cast<std::size_t>(k) * J + first_,
              numerators + static_cast<std::size_t>(k) * J + first_ + count_, 0.0);
    std::fill(denominators + static_cast<std::size_t>(k) * J + first_,
              denominators + static_cast<std::size_t>(k) * J + first_ + count_, 0.0);
  }
  // The posterior weight of the patterns with answer 1, over that of the
  // patterns that answered, per class and item.
  for (int g = first_group; g < first_group + groups; ++g) {
    const int first = first_ + (g - first_group) * group_size;
    // The last group may hold fewer than group_size items; digits past `count` belong to no item
    // and are skipped.
    const int count = std::min(first_ + count_, first + group_size) - first;
    for (int code = 0; code < stride; ++code) {
      const double* v = tables + (static_cast<std::size_t>(g) * stride + code) * KP;
      const std::uint8_t* d = digits + static_cast<std::size_t>(code) * group_size;
      for (int i = 0; i < count; ++i) {
        const bool one = d[i] == kOne;
        const bool seen = d[i] != kMissingDigit;
        for (int k = 0; k < K; ++k) {
          const std::size_t kj = static_cast<std::size_t>(k) * J + first + i;
          numerators[kj] += one ? v[k] : 0.0;
          denominators[kj] += seen ? v[k] : 0.0;
        }
      }
    }
  }
  for (int k = 0; k < K; ++k) {
    for (int j = first_; j < first_ + count_; ++j) {
      const std::size_t kj = static_cast<std::size_t>(k) * J + j;
      // A class with no posterior weight among the cases that answered
      // item j learns nothing about it: the value stays.
      const double den = denominators[kj];
      out->probs[kj] = den > 0.0 ? numerators[kj] / den : in.probs[kj];
    }
  }
}

// For patterns p0..p1-1, adds each class's log density over this block's items to `joint`, row
// (p-p0) of K values. It adds onto the value already there, so all blocks accumulate into the same
// row. A cell that is neither kOne nor kZero contributes nothing.
void BinaryItems::AddLogDensity(const Dataset& data, std::size_t p0,
                                std::size_t p1, const Parameters& m,
                                const double* logs, double* joint) const {
  const int K = m.classes;
  const int J = m.items;
  const double* log_one = logs;
  const double* log_zero = logs + m.probs.size();
  for (std::size_t p = p0; p < p1; ++p) {
    const std::uint8_t* y = data.cells.data() + p * J;
    double* row = joint + (p - p0) * K;
    for (int k = 0; k < K; ++k) {
      const double* l1 = log_one + std::size_t(k) * J;
      const double* l0 = log_zero + std::size_t(k) * J;
      double sum = row[k];
      for (int j = first_; j < first_ + count_; ++j) {
        if (y[j] == kOne) {
          sum += l1[j];
        } else if (y[j] == kZero) {
          sum += l0[j];
        }
      }
      row[k] = sum;
    }
  }
}

// Fills theta (layout k*count_ + i, this block only) with the logits log rho - log(1-rho). These
// come from log factors written into `logs`, which is resized to hold both halves. The clamp to
// ±limit makes a rho of 0 or 1, whose logs are infinite, finite. Example: rho 0.75 gives log 3 ≈
// 1.0986.
void BinaryItems::ToUnbounded(const Parameters& m, double limit, double* theta,
                              std::vector<double>* logs) const {
  logs->resize(2 * m.probs.size());
  LogFactors(m, logs->data());
  const double* log_one = logs->data();
  const double* log_zero = logs->data() + m.probs.size();
  const int J = m.items;
  for (int k = 0; k < m.classes; ++k) {
    for (int i = 0; i < count_; ++i) {
      const std::size_t kj = static_cast<std::size_t>(k) * J + first_ + i;
      theta[static_cast<std::size_t>(k) * count_ + i] =
          std::clamp(log_one[kj] - log_zero[kj], -limit, limit);
    }
  }
}

// Inverse of ToUnbounded: the logistic of theta in the same layout. A clamped logit comes back as
// 1/(1+e^-limit) rather than exactly 1.
void BinaryItems::FromUnbounded(const double* theta, Parameters* m) const {
  for (int k = 0; k < m->classes; ++k) {
    for (int i = 0; i < count_; ++i) {
      m->prob(k, first_ + i) =
          1.0 / (1.0 + detmath::Exp(-theta[static_cast<std::size_t>(k) * count_ + i]));
    }
  }
}

// For each class and item, computes post[k]*(y - rho), the derivative of the posterior-weighted
// log density with respect to the logit theta of ToUnbounded. The layout matches theta, and a
// missing answer scores 0.
void BinaryItems::Scores(const std::uint8_t* y, const double* post,
                         const Parameters& m, double* score) const {
  for (int k = 0; k < m.classes; ++k) {
    for (int i = 0; i < count_; ++i) {
      const int j = first_ + i;
      score[k * count_ + i] =
          IsMissing(y[j]) ? 0.0 : post[k] * ((y[j] == kOne ? 1.0 : 0.0) - m.prob(k, j));
    }
  }
}

void BinaryItems::FixedStart(Parameters* m) const {
  const int K = m->classes;
  for (int k = 0; k < K; ++k) {
    // Class k of K gets (k+1)/(K+1) on every item: K=3 gives 0.25, 0.5 and 0.75, all distinct and
    // strictly inside (0,1).
    const double value = static_cast<double>(k + 1) / (K + 1);
    for (int j = first_; j < first_ + count_; ++j) m->prob(k, j) = value;
  }
}

void BinaryItems::RandomStart(pcg64& rng, Parameters* m) const {
  for (int k = 0; k < m->classes; ++k) {
    for (int j = first_; j < first_ + count_; ++j) {
      // Two draws per entry, with classes outer and items inner. Changing this order changes every
      // start drawn from the same seed.
      const double u1 = Uniform(rng);
      const double u2 = Uniform(rng);
      m->prob(k, j) = u1 / (u1 + u2);
    }
  }
}

// Adds class k's probabilities over this block to key[k]. key needs at least m.classes entries,
// and the blocks accumulate into it.
void BinaryItems::AddOrderKey(const Parameters& m, std::vector<double>& key) const {
  for (int k = 0; k < m.classes; ++k) {
    for (int j = first_; j < first_ + count_; ++j) key[k] += m.prob(k, j);
  }
}

void BinaryItems::Permute(const Parameters& from, const std::vector<int>& order,
                          Parameters* to) const {
  for (int c = 0; c < from.classes; ++c) {
    // Class c of `to` takes class order[c] of `from`, for this block's items only.
    for (int j = first_; j < first_ + count_; ++j) to->prob(c, j) = from.prob(order[c], j);
  }
}

// Writes K+1 classes into s: all K are copied, then class c and the new class K get c's logit
// moved by +shift and -shift. Example: rho 0.5 with shift 1 gives 0.731 and 0.269.
void BinaryItems::Split(const Parameters& m, int c, double shift,
                        Parameters* s) const {
  const int K = m.classes;
  for (int k = 0; k < K; ++k) {
    for (int j = first_; j < first_ + count_; ++j) s->prob(k, j) = m.prob(k, j);
  }
  for (int j = first_; j < first_ + count_; ++j) {
    // The clamp keeps the logit finite when rho is 0 or 1.
    const double rho = std::clamp(m.prob(c, j), 1e-6, 1.0 - 1e-6);
    const double logit = detmath::Log(rho / (1.0 - rho));
    s->prob(c, j) = 1.0 / (1.0 + detmath::Exp(-(logit + shift)));
    s->prob(K, j) = 1.0 / (1.0 + detmath::Exp(-(logit - shift)));
  }
}

void BinaryItems::Simulate(const Parameters& m, int k, const std::uint8_t* answered,
                           pcg64& rng, std::uint8_t* row) const {
  // Copies the missing pattern of `answered`. Each answered item takes one uniform draw and
  // becomes 1 with probability rho. Missing items draw nothing, so the position in the random
  // stream depends on the pattern.
  for (int j = first_; j < first_ + count_; ++j) {
    row[j] = IsMissing(answered[j]) ? kMissing
             : Uniform(rng) < m.prob(k, j) ? kOne
                                           : kZero;
  }
}

}  // namespace analysis
