// The block of 0/1 items: every stage's part of the model rho_kj =
// P(answer 1 | class k).
#include "analysis/model/binary_items.h"

#include <algorithm>
#include <cmath>

#include "analysis/common/det_math.h"
#include "analysis/common/uniform.h"

namespace analysis {

// Adds to the class totals already in each pattern's row instead of overwriting them, so the terms
// of the model's other blocks build up in the same joint array. The first probs.size() entries of
// logs are ln rho and the rest are ln(1 - rho).
void BinaryItems::AddLogDensity(const Dataset& data, std::size_t p0,
                                std::size_t p1, const Parameters& m,
                                const double* logs, double* joint) const {
  const int K = m.classes;
  const int J = m.items;
  const double* log_one = logs;
  const double* log_zero = logs + m.probs.size();
  for (std::size_t p = p0; p < p1; ++p) {
    // Cells are stored pattern by pattern, J per row, so the offset first_ points y at the block's
    // first item.
    const std::uint8_t* y = data.cells.data() + p * J + first_;
    double* row = joint + (p - p0) * K;
    for (int k = 0; k < K; ++k) {
      const double* l1 = log_one + m.index(k, first_);
      const double* l0 = log_zero + m.index(k, first_);
      double sum = row[k];
      // A cell that is neither kOne nor kZero is missing and adds nothing, the same as a factor of
      // log 1 = 0.
      for (int i = 0; i < count_; ++i) {
        if (y[i] == kOne) {
          sum += l1[i];
        } else if (y[i] == kZero) {
          sum += l0[i];
        }
      }
      row[k] = sum;
    }
  }
}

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
    // For K = 3, the classes start at 0.25, 0.5 and 0.75 on every item, so they begin distinct and
    // in order.
    const double value = static_cast<double>(k + 1) / (K + 1);
    for (int j = first_; j < first_ + count_; ++j) m->prob(k, j) = value;
  }
}

void BinaryItems::RandomStart(pcg64& rng, Parameters* m) const {
  for (int k = 0; k < m->classes; ++k) {
    for (int j = first_; j < first_ + count_; ++j) {
      const double u1 = Uniform(rng);
      const double u2 = Uniform(rng);
      // Two uniforms are drawn per entry, class by class and item by item, so a given rng state
      // always yields the same start.
      m->prob(k, j) = u1 / (u1 + u2);
    }
  }
}

void BinaryItems::AddOrderKey(const Parameters& m, std::vector<double>& key) const {
  for (int k = 0; k < m.classes; ++k) {
    // key must have at least m.classes entries; it is added to, never reset.
    for (int j = first_; j < first_ + count_; ++j) key[k] += m.prob(k, j);
  }
}

void BinaryItems::Permute(const Parameters& from, const std::vector<int>& order,
                          Parameters* to) const {
  for (int c = 0; c < from.classes; ++c) {
    // Each order[c] must be a class of from, and to must hold from.classes classes.
    for (int j = first_; j < first_ + count_; ++j) to->prob(c, j) = from.prob(order[c], j);
  }
}

void BinaryItems::Split(const Parameters& m, int c, double shift,
                        Parameters* s) const {
  const int K = m.classes;
  for (int k = 0; k < K; ++k) {
    for (int j = first_; j < first_ + count_; ++j) s->prob(k, j) = m.prob(k, j);
  }
  for (int j = first_; j < first_ + count_; ++j) {
    // The clamp keeps the logit finite, since a rho of 0 or 1 would give an infinite log.
    const double rho = std::clamp(m.prob(c, j), 1e-6, 1.0 - 1e-6);
    const double logit = detmath::Log(rho / (1.0 - rho));
    // For rho = 0.5 and shift = 1, the logit is 0, so class c gets about 0.731 and class K gets
    // about 0.269. s must have room for K + 1 classes.
    s->prob(c, j) = 1.0 / (1.0 + detmath::Exp(-(logit + shift)));
    s->prob(K, j) = 1.0 / (1.0 + detmath::Exp(-(logit - shift)));
  }
}

void BinaryItems::Simulate(const Parameters& m, int k, const std::uint8_t* answered,
                           pcg64& rng, std::uint8_t* row) const {
  for (int j = first_; j < first_ + count_; ++j) {
    // A uniform below rho gives answer 1, so 1 has probability rho. Missing items draw no uniform,
    // so the rng stream depends on the observed pattern.
    row[j] = IsMissing(answered[j]) ? kMissing
             : Uniform(rng) < m.prob(k, j) ? kOne
                                           : kZero;
  }
}

}  // namespace analysis
