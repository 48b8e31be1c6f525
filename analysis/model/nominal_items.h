// analysis: the measurement block of items with more than two answer
// categories (nominal items).
//
// Item j of the block has C_j > 2 categories, coded 0..C_j-1 in the data
// set; its parameters are rho_kjc = P(answer c | class k), C_j per class
// summing to 1, kept in Parameters at index(k, j) + c.  The members are
// those of BinaryItems (binary_items.h), one per need of a stage; what
// differs is written here.
//
// - Estimation: the E-step multiplies each answered item's rho_kjy; the
//   M-step sets rho_kjc to the posterior weight of class k among the rows
//   that answered c over that among the rows that answered item j at all
//   (full-information maximum likelihood: a missing answer adds nothing).
// - The unbounded scale of SQUAREM and of the standard errors: per class
//   and item the C_j - 1 logits beta_kjc = ln(rho_kjc / rho_kj0), c >= 1,
//   against the item's first category, class by class, item by item.
// - Starts: the fixed start tilts class k of K geometrically across the
//   categories, rho_kjc proportional to r_k^(c / (C_j - 1)) with r_k =
//   (k + 1) / (K - k), which for two categories is the fixed start of 0/1
//   items, P(1) = (k + 1) / (K + 1): class 1 leans to the first category,
//   class K to the last.  A random start draws, as poLCA does, a uniform per
//   category and normalises them per class and item (class by class, item
//   by item, category by category).
#ifndef ZUK_ANALYSIS_NOMINAL_ITEMS_H_
#define ZUK_ANALYSIS_NOMINAL_ITEMS_H_

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include <pcg_random.hpp>

#include "analysis/common/det_math.h"
#include "analysis/data/dataset.h"
#include "analysis/model/item_groups.h"
#include "analysis/model/model.h"

namespace analysis {

class NominalItems {
 public:
  // Items [first, first + categories.size()) with these numbers of
  // categories (each more than 2).
  NominalItems(int first, std::vector<int> categories);

  int first() const { return first_; }
  int count() const { return static_cast<int>(cats_.size()); }

  // ---- Encoding (item_groups.h): item i's digits are its categories and,
  // when the data have missing answers, the digit C_i for a missing one.
  int Radix(int i, bool any_missing) const { return cats_[i] + (any_missing ? 1 : 0); }
  std::uint8_t DigitOf(int i, std::uint8_t cell) const {
    return IsMissing(cell) ? static_cast<std::uint8_t>(cats_[i]) : cell;
  }
  // Groups of consecutive items whose codes fit a byte (at most 256 rows):
  // when every item has the same number of categories, rule.Size(base,
  // items) items per group (the engine's rule for one radix), else items
  // join a group while rule.Fits(its rows).
  template <class Rule>
  std::vector<ItemGroup> Groups(bool any_missing, const Rule& rule) const;

  void GroupTable(const Parameters& m, const double* logs, const ItemGroup& group,
                  bool any_missing, std::size_t padded_classes, double* scratch1,
                  double* scratch2, double* table) const;
  // ln rho_kjc at the places of the probabilities (the first half of
  // `logs`, [2 * probs.size()]): -infinity at a probability 0.
  void LogFactors(const Parameters& m, double* logs) const;
  void MStep(const double* tables, const ItemGroup* groups, int count,
             bool any_missing, std::size_t padded_classes, const Parameters& in,
             Parameters* out, double* numerators, double* denominators) const;
  void AddLogDensity(const Dataset& data, std::size_t p0, std::size_t p1,
                     const Parameters& m, const double* logs, double* joint) const;

  // ---- Size: K * sum_j (C_j - 1) free parameters; prod_j C_j cells (none
  // past 2^62).
  long long FreeParameters(int classes) const {
    return static_cast<long long>(classes) * per_class_;
  }
  std::optional<std::uint64_t> Cells() const;

  // ---- The unbounded scale: the logits against the first category, at
  // theta[k * P + param_offset(i) + c - 1] (P = the block's parameters per
  // class).  ToUnbounded takes ln 0 as -limit and clamps to +-limit.
  void ToUnbounded(const Parameters& m, double limit, double* theta,
                   std::vector<double>* logs) const;
  void FromUnbounded(const double* theta, Parameters* m) const;

  // ---- Scores: d ln L / d beta_kjc = post_k (1[y_j = c] - rho_kjc),
  // 0 for a missing answer, at the places of the unbounded scale.
  void Scores(const std::uint8_t* pattern, const double* post,
              const Parameters& m, double* score) const;
  // The delta method: class k's item i has C_i - 1 parameters from
  // ParameterIndex(k, i); d rho_kic / d beta_kid = rho_kic (1[c = d] -
  // rho_kid), d = 1..C_i-1.
  int ParameterIndex(int k, int i) const { return k * per_class_ + param_offset_[i]; }
  int ItemParameters(int i) const { return cats_[i] - 1; }

  // ---- Fit tests.
  int Categories(int i) const { return cats_[i]; }
  double CategoryProbability(const Parameters& m, int k, int i, int y) const {
    return m.probs[m.index(k, first_ + i) + y];
  }

  // ---- Starts (see the top of this file).
  void FixedStart(Parameters* m) const;
  void RandomStart(pcg64& rng, Parameters* m) const;

  // ---- Classes: the order key adds each item's mean category score,
  // sum_c rho_kjc c / (C_j - 1) (for two categories P(1), as 0/1 items
  // add), and the permutation.
  void AddOrderKey(const Parameters& m, std::vector<double>& key) const;
  void Permute(const Parameters& from, const std::vector<int>& order,
               Parameters* to) const;
  // A start for K + 1 classes: class c's logits tilted by +shift * c /
  // (C - 1) in class c and -shift * c / (C - 1) in the new class K
  // (probabilities kept at least 1e-6).
  void Split(const Parameters& m, int c, double shift, Parameters* s) const;

  // ---- Simulation: one uniform per answered item, its category by the
  // inverse of the cumulative probabilities.
  void Simulate(const Parameters& m, int k, const std::uint8_t* answered,
                pcg64& rng, std::uint8_t* row) const;

  // ---- results.json: "probabilities" null for the block's items (it
  // holds P(category 1) of two-category items only); every category's
  // probability is written for every item from Parameters::category_prob
  // (results_json.cpp).
  template <class Json>
  void WriteJson(const Parameters& m, Json& model) const;

 private:
  int first_;
  std::vector<int> cats_;          // per item of the block
  std::vector<int> param_offset_;  // per item: its first logit within a class
  int per_class_ = 0;              // sum (C_i - 1)
};

template <class Rule>
std::vector<ItemGroup> NominalItems::Groups(bool any_missing, const Rule& rule) const {
  std::vector<ItemGroup> groups;
  const int n = count();
  bool same = true;
  for (int i = 1; i < n; ++i) same = same && cats_[i] == cats_[0];
  if (same) {
    const int base = Radix(0, any_missing);
    const int per_group = rule.Size(base, n);
    for (int i = 0; i < n; i += per_group) {
      const int items = std::min(per_group, n - i);
      int rows = 1;
      for (int h = 0; h < items; ++h) rows *= base;
      groups.push_back({first_ + i, items, rows, 0});
    }
    return groups;
  }
  // Mixed radices: items join a group while its codes fit a byte.
  for (int i = 0; i < n;) {
    int rows = Radix(i, any_missing);
    int items = 1;
    while (i + items < n && rows * Radix(i + items, any_missing) <= 256 &&
           rule.Fits(rows * Radix(i + items, any_missing))) {
      rows *= Radix(i + items, any_missing);
      ++items;
    }
    groups.push_back({first_ + i, items, rows, 0});
    i += items;
  }
  return groups;
}

template <class Json>
void NominalItems::WriteJson(const Parameters& m, Json& model) const {
  for (int k = 0; k < m.classes; ++k) {
    for (int i = 0; i < count(); ++i) model["probabilities"][k][first_ + i] = nullptr;
  }
}

}  // namespace analysis

#endif  // ZUK_ANALYSIS_NOMINAL_ITEMS_H_
