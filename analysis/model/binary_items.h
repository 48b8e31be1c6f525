// analysis: the measurement block of items answered 0 or 1.
//
// A block is a run of item columns of one kind; a model is a class prior
// and an ordered list of blocks (model_kinds.h lists the kinds).  This
// block's parameters are rho_kj = P(answer 1 | class k), one per class and
// item, kept in Parameters::prob(k, j) for its columns j.  Everything
// a stage needs to know about the 0/1 model is here, one member per need:
// the estimation engine, the standard errors, the fit tests, the
// bootstrap, the starts and results.json call these and spell out no part
// of the model themselves.  Each member works on the whole block (all its
// items, all classes, a run of patterns), so a stage dispatches to a block
// once per pass, never once per answer.
//
// A missing answer is a mark of the data (IsMissing), never one of the
// block's categories: it adds nothing to a pattern's likelihood (full
// information maximum likelihood), counts in no denominator of the M-step,
// and stays missing in a simulated row.
#ifndef ZUK_ANALYSIS_BINARY_ITEMS_H_
#define ZUK_ANALYSIS_BINARY_ITEMS_H_

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>
#include <pcg_random.hpp>

#include "analysis/data/dataset.h"
#include "analysis/model/item_groups.h"
#include "analysis/model/model.h"
#include "analysis/common/det_math.h"

namespace analysis {

class BinaryItems {
 public:
  // The block's columns: items [first, first + count) of the data set.
  BinaryItems(int first, int count) : first_(first), count_(count) {}

  int first() const { return first_; }
  int count() const { return count_; }

  // ---- Encoding in the estimation engine's table of codes.  A pattern's
  // answers to a group of the block's items are the digits of one code (in
  // the engine's base, at least Digits()); each digit selects the factor of
  // that answer.
  // Digits per item: the answers 0 and 1, and one for a missing answer when
  // the data have any.
  static int Digits(bool any_missing) { return any_missing ? 3 : 2; }
  static std::uint8_t Digit(std::uint8_t cell) {
    return IsMissing(cell) ? kMissingDigit : cell;
  }
  // The digit of a missing answer; padding patterns answer nothing.
  static constexpr std::uint8_t kMissingDigit = 2;
  // The same per item of the block (every item alike).
  int Radix(int /*i*/, bool any_missing) const { return Digits(any_missing); }
  std::uint8_t DigitOf(int /*i*/, std::uint8_t cell) const { return Digit(cell); }
  // The block's items in groups for the engine's tables (item_groups.h):
  // as many items per group as the engine's rule.Size(base, items) gives,
  // every group's table base^size rows.
  template <class Rule>
  std::vector<ItemGroup> Groups(bool any_missing, const Rule& rule) const;

  // Fills the table of one group of the block's items: row c (c <
  // group.rows, row length `padded_classes`) holds for every class the sum
  // of the logs of the group's answer factors coded by c (log 1 = 0 for a
  // missing answer), in item order.  Rows of codes that cannot occur are
  // 0.  `logs` is what LogFactors gave; `one` and `zero` are scratch rows
  // of padded_classes entries whose entries past the model's classes are 0.
  void GroupTable(const Parameters& m, const double* logs, const ItemGroup& group,
                  bool any_missing, std::size_t padded_classes, double* one,
                  double* zero, double* table) const;

  // ln rho and ln(1 - rho) of every class and item of the whole model,
  // [2 * probs.size()] (the first half ln rho, at the places of the
  // probabilities): -infinity at a probability 0.  Only the block's
  // values are filled.
  void LogFactors(const Parameters& m, double* logs) const;

  // ---- M-step: from the tables of the posterior-weighted pattern counts
  // per code (the engine's accumulators: every group's table at its rows,
  // same shape as GroupTable's) the new estimates of the block's items in
  // *out, from the block's `groups`.  A class with no posterior weight
  // among the cases that answered an item keeps its value from `in`.
  // numerators and denominators are scratch [probs.size()].
  void MStep(const double* tables, const ItemGroup* groups, int count,
             bool any_missing, std::size_t padded_classes, const Parameters& in,
             Parameters* out, double* numerators, double* denominators) const;

  // ---- E-step term outside the engine: adds to joint[(p - p0) * K + k]
  // the log-density of pattern p's answers to the block's items given
  // class k, for patterns [p0, p1), item by item in order.
  void AddLogDensity(const Dataset& data, std::size_t p0, std::size_t p1,
                     const Parameters& m, const double* logs,
                     double* joint) const;

  // ---- Size: free parameters (one per class and item) and cells of the
  // block's table of answer patterns (2^count; none above 62 items).
  long long FreeParameters(int classes) const {
    return static_cast<long long>(classes) * count_;
  }
  std::optional<std::uint64_t> Cells() const {
    if (count_ > 62) return std::nullopt;
    return std::uint64_t(1) << count_;
  }

  // ---- The unbounded scale, shared by SQUAREM and the standard errors:
  // the logit beta_kj = ln(rho / (1 - rho)), class by class, item by item,
  // FreeParameters() values from theta.  ToUnbounded clamps to +-limit
  // (an estimate at 0 or 1 has no finite logit); `logs` is scratch.
  void ToUnbounded(const Parameters& m, double limit, double* theta,
                   std::vector<double>* logs) const;
  void FromUnbounded(const double* theta, Parameters* m) const;

  // ---- Scores and the delta method.  The score of a pattern with
  // posterior class probabilities `post` with respect to beta_kj is
  // post_k (y_j - rho_kj), 0 for a missing answer; Scores writes them at
  // score[k * count + i] for the block's item i.  (The Jacobian is
  // diagonal: d rho_kj / d beta_kj = rho (1 - rho).)
  void Scores(const std::uint8_t* pattern, const double* post,
              const Parameters& m, double* score) const;
  // For the delta method of the standard errors: class k's item i has one
  // parameter, at k * count + i of the block's.
  int ParameterIndex(int k, int i) const { return k * count_ + i; }
  static int ItemParameters(int /*i*/) { return 1; }

  // ---- Fit tests: P(answer y | class k) of the block's item i, for the
  // cells of the pattern table and the pairs of items; and the number of
  // answers an item has (its cells).
  static int Categories(int /*i*/ = 0) { return 2; }
  double CategoryProbability(const Parameters& m, int k, int i, int y) const {
    const double rho = m.prob(k, first_ + i);
    return y == 1 ? rho : 1.0 - rho;
  }

  // ---- Starts: the fixed start (class k of K at (k + 1) / (K + 1) for
  // every item) and a random one (every class's items, class by class,
  // item by item, each u1 / (u1 + u2) from two uniforms).
  void FixedStart(Parameters* m) const;
  void RandomStart(pcg64& rng, Parameters* m) const;

  // ---- Classes: the block's part of the order key (the sum of a class's
  // item probabilities, in item order, added to key[k]), and the
  // permutation (new class c is old class order[c]).
  void AddOrderKey(const Parameters& m, std::vector<double>& key) const;
  void Permute(const Parameters& from, const std::vector<int>& order,
               Parameters* to) const;

  // A start for K + 1 classes from a K-class model (m) in *s: the classes
  // as they are, class c's items copied to class K, then c's logits raised
  // by `shift` and K's lowered (probabilities kept within 1e-6 of 0 and 1).
  void Split(const Parameters& m, int c, double shift, Parameters* s) const;

  // ---- Simulation: answers of class k to the block's items in `row`,
  // where `answered` (the row's observed pattern) has an answer; a missing
  // answer stays missing.  One uniform per answered item, in item order.
  void Simulate(const Parameters& m, int k, const std::uint8_t* answered,
                pcg64& rng, std::uint8_t* row) const;

  // ---- results.json: the block's keys ("probabilities": K rows of the
  // block's items) into the model's object; beside items of more
  // categories, its columns of "probabilities" (nominal_items.h).  Every
  // category's probability is written for every item from
  // Parameters::category_prob (results_json.cpp).
  template <class Json>
  void WriteJson(const Parameters& m, Json& model) const;

 private:
  int first_;
  int count_;
};

template <class Json>
void BinaryItems::WriteJson(const Parameters& m, Json& model) const {
  if (!m.ncat.empty()) {
    // Beside items of more categories: the block's columns of
    // "probabilities".
    for (int k = 0; k < m.classes; ++k) {
      for (int i = 0; i < count_; ++i) {
        const double v = m.prob(k, first_ + i);
        const Json p = std::isfinite(v) ? Json(v) : Json(nullptr);
        model["probabilities"][k][first_ + i] = p;
      }
    }
    return;
  }
  Json probs = Json::array();
  for (int k = 0; k < m.classes; ++k) {
    Json row = Json::array();
    for (int i = 0; i < count_; ++i) {
      const double v = m.prob(k, first_ + i);
      row.push_back(std::isfinite(v) ? Json(v) : Json(nullptr));
    }
    probs.push_back(std::move(row));
  }
  model["probabilities"] = std::move(probs);
}

// The members the estimation engine and SQUAREM call on every pass,
// defined here so that they are compiled into their loops.

inline void BinaryItems::LogFactors(const Parameters& m, double* logs) const {
  const int J = m.items;
  const std::size_t n = m.probs.size();
  if (first_ == 0 && count_ == J && m.width == J) {
    detmath::LogsOfProbabilities(m.probs.data(), n, logs);
    return;
  }
  // Class by class: the pair of logs of each entry does not depend on its
  // neighbours, so the whole model's layout is kept.
  std::vector<double> part(2 * static_cast<std::size_t>(count_));
  for (int k = 0; k < m.classes; ++k) {
    const std::size_t at = m.index(k, first_);
    detmath::LogsOfProbabilities(m.probs.data() + at, count_, part.data());
    std::copy(part.begin(), part.begin() + count_, logs + at);
    std::copy(part.begin() + count_, part.end(), logs + n + at);
  }
}

template <class Rule>
std::vector<ItemGroup> BinaryItems::Groups(bool any_missing, const Rule& rule) const {
  const int base = Digits(any_missing);
  const int per_group = rule.Size(base, count_);
  int rows = 1;
  for (int i = 0; i < per_group; ++i) rows *= base;
  std::vector<ItemGroup> groups;
  for (int first = first_; first < first_ + count_; first += per_group) {
    groups.push_back({first, std::min(per_group, first_ + count_ - first), rows, 0});
  }
  return groups;
}

inline void BinaryItems::GroupTable(const Parameters& m, const double* logs,
                             const ItemGroup& group, bool any_missing,
                             std::size_t padded_classes, double* one_row,
                             double* zero_row, double* table) const {
  const int K = m.classes;
  const int first_item = group.first;
  const int items = group.count;
  const int base = Digits(any_missing);
  const int stride = group.rows;
  const std::size_t KP = padded_classes;
  const double* log_one = logs;
  const double* log_zero = logs + m.probs.size();
  double* __restrict one = one_row;
  double* __restrict zero = zero_row;
  // Item i of the group multiplies the codes so far by its digits:
  // row[d * base^i + c] = row[c] + factor(d), with the factor 1 (log 0) of
  // a missing answer.  The digit 0 part is written last, in place.
  std::fill(table, table + KP, 0.0);
  std::size_t size = 1;
  for (int j = first_item; j < first_item + items;
       ++j, size *= static_cast<std::size_t>(base)) {
    for (int k = 0; k < K; ++k) {
      one[k] = log_one[m.index(k, j)];
      zero[k] = log_zero[m.index(k, j)];
    }
    for (std::size_t c = 0; c < size; ++c) {
      double* __restrict row = table + c * KP;
      double* __restrict row1 = table + (size + c) * KP;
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

inline void BinaryItems::MStep(const double* tables, const ItemGroup* groups,
                        int group_count, bool any_missing,
                        std::size_t padded_classes, const Parameters& in,
                        Parameters* out, double* numerators,
                        double* denominators) const {
  const int K = in.classes;
  const std::size_t KP = padded_classes;
  for (int k = 0; k < K; ++k) {
    double* n = numerators + in.index(k, first_);
    double* d = denominators + in.index(k, first_);
    std::fill(n, n + count_, 0.0);
    std::fill(d, d + count_, 0.0);
  }
  // The posterior weight of the patterns with answer 1, over that of the
  // patterns that answered, per class and item.  A group's codes are taken
  // in order, their digits counted up as they go (digit i of code c in
  // base `base`), so no table of digits is built per step.
  const int base = Digits(any_missing);
  const std::size_t width = static_cast<std::size_t>(in.width);
  for (int g = 0; g < group_count; ++g) {
    const int count = groups[g].count;
    const int rows = groups[g].rows;
    const std::size_t first = static_cast<std::size_t>(in.value_offset(groups[g].first));
    const double* table = tables + static_cast<std::size_t>(groups[g].table) * KP;
    std::uint8_t d[8] = {0, 0, 0, 0, 0, 0, 0, 0};  // a group's codes fit a byte
    for (int code = 0; code < rows; ++code) {
      const double* v = table + static_cast<std::size_t>(code) * KP;
      for (int i = 0; i < count; ++i) {
        const bool one = d[i] == kOne;
        const bool seen = d[i] != kMissingDigit;
        for (int k = 0; k < K; ++k) {
          const std::size_t kj = static_cast<std::size_t>(k) * width + first + i;
          numerators[kj] += one ? v[k] : 0.0;
          denominators[kj] += seen ? v[k] : 0.0;
        }
      }
      for (int i = 0; i < count && ++d[i] == base; ++i) d[i] = 0;
    }
  }
  for (int k = 0; k < K; ++k) {
    const std::size_t at = in.index(k, first_);
    for (std::size_t kj = at; kj < at + static_cast<std::size_t>(count_); ++kj) {
      // A class with no posterior weight among the cases that answered
      // the item learns nothing about it: the value stays.
      const double den = denominators[kj];
      out->probs[kj] = den > 0.0 ? numerators[kj] / den : in.probs[kj];
    }
  }
}

inline void BinaryItems::ToUnbounded(const Parameters& m, double limit, double* theta,
                              std::vector<double>* logs) const {
  logs->resize(2 * m.probs.size());
  LogFactors(m, logs->data());
  const double* log_one = logs->data();
  const double* log_zero = logs->data() + m.probs.size();
  // The block's items are side by side in every class's values.
  for (int k = 0; k < m.classes; ++k) {
    const std::size_t at = m.index(k, first_);
    for (int i = 0; i < count_; ++i) {
      theta[static_cast<std::size_t>(k) * count_ + i] =
          std::clamp(log_one[at + i] - log_zero[at + i], -limit, limit);
    }
  }
}

inline void BinaryItems::FromUnbounded(const double* theta, Parameters* m) const {
  for (int k = 0; k < m->classes; ++k) {
    double* rho = m->probs.data() + m->index(k, first_);
    for (int i = 0; i < count_; ++i) {
      rho[i] = 1.0 / (1.0 + detmath::Exp(-theta[static_cast<std::size_t>(k) * count_ + i]));
    }
  }
}

}  // namespace analysis

#endif  // ZUK_ANALYSIS_BINARY_ITEMS_H_
