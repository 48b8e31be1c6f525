// analysis: the parameters of a latent class model for 0/1 items, and the
// likelihood and posteriors they give a data set.
//
// Missing responses are handled by full-information maximum likelihood:
// a pattern's likelihood in class k is the product over its observed items
// only.  Everything here is computed in log space, so a pattern over
// hundreds of items never underflows to a likelihood of 0.
#ifndef ZUK_ANALYSIS_MODEL_H_
#define ZUK_ANALYSIS_MODEL_H_

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "analysis/data/dataset.h"
#include "analysis/model/pattern_design.h"

namespace analysis {

struct Parameters {
  int classes = 0;
  int items = 0;
  std::vector<double> shares;  // [classes]: class shares, summing to 1
  // The item probabilities, class by class; within a class each item's
  // values side by side, item j's from value_offset(j).  An item of two
  // categories holds one value, P(category 1 | class) (its category 0 is
  // the complement); an item of C > 2 categories holds C values,
  // P(category c | class) for c = 0..C-1.  When every item has two
  // categories this is [classes * items], P(response 1 | class, item).
  std::vector<double> probs;
  // Per item: its number of categories, and where its values start within
  // a class's row; both empty when every item has two categories.
  std::vector<int> ncat;
  std::vector<int> offsets;
  int width = 0;  // values per class
  // A class prior that depends on covariates (a multinomial logit): the
  // covariate rows of the patterns of the data set the model belongs to,
  // and the coefficients, [(classes - 1) * predictors], class k + 1's
  // coefficient of predictor p (k = 1..K-1, against class 1) at
  // (k - 1) * predictors + p.  `shares` then hold the mean prior over the
  // rows.  Null and empty for constant shares.
  std::shared_ptr<const PatternDesign> design;
  std::vector<double> coefficients;

  Parameters() = default;
  // Every item with two categories.
  Parameters(int k, int j)
      : classes(k), items(j), shares(k, 0.0), probs(std::size_t(k) * j, 0.0),
        width(j) {}
  // Item j with categories[j] categories (at least 2 each).
  Parameters(int k, const std::vector<int>& categories);
  // K classes shaped like `like` (its items and their categories, and its
  // covariate rows, with coefficients 0).
  static Parameters Shaped(int k, const Parameters& like);

  int value_offset(int j) const { return offsets.empty() ? j : offsets[j]; }
  std::size_t index(int k, int j) const {
    return std::size_t(k) * width + value_offset(j);
  }

  // For an item of two categories: P(category 1 | class k).
  double& prob(int k, int j) { return probs[index(k, j)]; }
  double prob(int k, int j) const { return probs[index(k, j)]; }

  // Item j's number of answer categories, and P(answer in category c |
  // class k) for c in [0, categories(j)).
  int categories(int j) const { return ncat.empty() ? 2 : ncat[j]; }
  double category_prob(int k, int j, int c) const {
    if (categories(j) == 2) return c == 1 ? prob(k, j) : 1.0 - prob(k, j);
    return probs[index(k, j) + c];
  }
  // Every item's number of categories.
  std::vector<int> category_counts() const {
    return ncat.empty() ? std::vector<int>(items, 2) : ncat;
  }
  // Whether the two have the same classes, items and categories (and
  // covariate rows).
  bool same_shape(const Parameters& o) const {
    return classes == o.classes && items == o.items && ncat == o.ncat && design == o.design;
  }

  // Free parameters: those of the class prior (K-1 shares, or (K-1) P
  // coefficients) and of the measurement blocks (K*J item probabilities).
  long long free_parameters() const;

  // Degrees of freedom against the table of all response patterns,
  // prod_j C_j - npar - 1; none when that table has more than 2^62 cells.
  std::optional<long long> degrees_of_freedom() const;
};

// The degrees of freedom of a model against the full table of response
// patterns mean something only when data could fill that table: they are
// not applicable (and neither are the asymptotic p-values of G-squared and
// X-squared) when the table has more than kMaxCellsPerRow cells per row of
// the data (prod_j C_j > 1000 N: at most one cell in a thousand could be
// observed), or more than 2^62 cells.
inline constexpr double kMaxCellsPerRow = 1000.0;

inline bool DegreesOfFreedomApply(int items, double total_weight) {
  return items <= 62 && std::ldexp(1.0, items) <= kMaxCellsPerRow * total_weight;
}

// The number of cells of the table of answer patterns of items with these
// numbers of categories, as a double (exact below 2^53), and the same test.
double TableCells(const std::vector<int>& categories);
bool DegreesOfFreedomApply(const std::vector<int>& categories, double total_weight);

// An estimate within this distance of 0 or 1 is at the bound: it is warned
// about and gets no standard error.
inline constexpr double kBoundaryTolerance = 1e-8;

inline bool AtBoundary(double v) {
  return v < kBoundaryTolerance || v > 1.0 - kBoundaryTolerance;
}

// Per distinct pattern: ln P(pattern) under the model (a probability of
// exactly 0 or 1 makes the impossible answer's term -infinity) and the
// posterior class probabilities ([pattern * classes + k]).
struct PatternPosteriors {
  std::vector<double> log_marginal;
  std::vector<double> posteriors;
  // The first pattern the model gives probability 0 (its posteriors are
  // left at 0), or none.
  bool any_impossible = false;
  std::size_t first_impossible = 0;
};

// The patterns are taken in fixed blocks, spread over `threads` threads;
// the result does not depend on their number.
PatternPosteriors ComputePosteriors(const Dataset& data, const Parameters& m,
                                    int threads = 1);

// The log-likelihood of the data, sum over patterns of weight * ln L_p (a
// pattern of weight 0 adds nothing, even if it is impossible).  With
// `posteriors` given, it receives [num_patterns * classes]: the posterior
// class probabilities of each pattern (row p, column k).
double LogLikelihood(const Dataset& data, const Parameters& m,
                     std::vector<double>* posteriors = nullptr);

// The modal class of a row with these posterior class probabilities: the
// most probable, ties to the lower class.
int ModalClass(const double* posteriors, int classes);

// Classes in canonical order: largest share (mean prior, with covariates)
// first; equal shares by the
// larger mean item probability first; then by the earlier class.  Returns
// the permutation applied (new class c was old class order[c]).
std::vector<int> SortClasses(Parameters& m);

}  // namespace analysis

#endif  // ZUK_ANALYSIS_MODEL_H_
