// analysis: the kinds of class prior and of measurement block, and the
// layout of a model.
//
// A model is one class prior and an ordered list of measurement blocks,
// each block a run of item columns of one kind.  The stages (the
// estimation engine, SQUAREM, the starts, the standard errors, the fit
// tests, the bootstrap, results.json) know no kind: they take the layout
// and call each block's members once per block and pass (std::visit), so
// the dispatch costs nothing next to the work of a pass.
//
// Adding a kind: one unit (a header and a source file in analysis/model
// with the members of BinaryItems, or of ConstantShares for a prior) and
// its entry in the variant below; LayoutOf then says which columns it takes.
#ifndef ZUK_ANALYSIS_MODEL_KINDS_H_
#define ZUK_ANALYSIS_MODEL_KINDS_H_

#include <utility>
#include <variant>
#include <vector>

#include "analysis/model/model.h"
#include "analysis/model/binary_items.h"
#include "analysis/model/constant_shares.h"
#include "analysis/model/covariate_prior.h"
#include "analysis/model/nominal_items.h"

namespace analysis {

// The kinds, listed once.
using ClassPrior = std::variant<ConstantShares, CovariatePrior>;
using MeasurementBlock = std::variant<BinaryItems, NominalItems>;

struct ModelLayout {
  ClassPrior prior;
  std::vector<MeasurementBlock> blocks;  // in column order, covering every item
};

// The layout of a model of `items` items: constant shares and one block of
// 0/1 items.
inline ModelLayout LayoutOf(int items) {
  ModelLayout layout;
  layout.blocks.emplace_back(BinaryItems(0, items));
  return layout;
}

// The layout of a model of items with these numbers of categories:
// constant shares, and a block per run of consecutive items of one kind,
// items of two categories in a block of BinaryItems (exactly the model of
// 0/1 items), items of more in a block of NominalItems.
inline ModelLayout LayoutOf(const std::vector<int>& categories) {
  const int items = static_cast<int>(categories.size());
  ModelLayout layout;
  for (int j = 0; j < items;) {
    const bool two = categories[j] <= 2;
    int end = j + 1;
    while (end < items && (categories[end] <= 2) == two) ++end;
    if (two) {
      layout.blocks.emplace_back(BinaryItems(j, end - j));
    } else {
      layout.blocks.emplace_back(NominalItems(
          j, std::vector<int>(categories.begin() + j, categories.begin() + end)));
    }
    j = end;
  }
  return layout;
}

// The layout of a model's parameters: a multinomial logit of covariates
// for a model with covariate rows, else constant shares.
inline ModelLayout LayoutOf(const Parameters& m) {
  ModelLayout layout = m.ncat.empty() ? LayoutOf(m.items) : LayoutOf(m.ncat);
  if (m.design) layout.prior = CovariatePrior(m.design);
  return layout;
}

// The numbers of categories of a data set's items.
inline std::vector<int> CategoriesOf(const Dataset& data) {
  std::vector<int> categories(data.num_items());
  for (std::size_t j = 0; j < categories.size(); ++j) {
    categories[j] = data.num_categories(j);
  }
  return categories;
}

inline ModelLayout LayoutOf(const Dataset& data) { return LayoutOf(CategoriesOf(data)); }

// f(block) for every block, in order.
template <class F>
void ForEachBlock(const ModelLayout& layout, F&& f) {
  for (const MeasurementBlock& block : layout.blocks) std::visit(f, block);
}

// f(prior).
template <class F>
decltype(auto) WithPrior(const ModelLayout& layout, F&& f) {
  return std::visit(std::forward<F>(f), layout.prior);
}

}  // namespace analysis

#endif  // ZUK_ANALYSIS_MODEL_KINDS_H_
