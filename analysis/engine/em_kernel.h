// analysis: the EM step over a data set's weighted response patterns.
//
// The engine knows no kind of item: the model's layout (model_kinds.h)
// does.  The items of each measurement block are packed in groups
// (item_groups.h).  A pattern's answers to a group's items form one number
// in mixed radix, each answer one digit given by the block, each item's
// radix its number of digits (its categories, plus a digit of its own for a
// missing answer when answers can be missing: for 0/1 items base 3 or 2, up
// to 5 or 8 items, at most 243 or 256 values; for items of C categories
// C + 1 or C), so a table per group holds, for every possible code and
// every class, the log of the product of the group's item terms, which the
// block fills.  The E-step is
// then the class prior's log row plus one table row per group: the row
// holds the classes side by side, so adding it is one vector addition over
// the classes.  The M-step adds each pattern's posterior weights into a
// table of the same shape, which each block turns into its estimates once
// per step; the posterior weights summed over the patterns give the prior's
// M-step.  Missing answers need no special case here: the block gives their
// digit the factor 1 (log 0) and counts it in no denominator.
//
// The class prior gives each pattern the starting value of its joint log
// terms.  A prior the same for every row (constant shares, which says so
// with kSameForEveryRow) gives one row per step, added to every pattern
// before the groups' rows; any other prior writes the rows of a tile of
// patterns at a time (LogRows), and its M-step gets each pattern's weighted
// posteriors besides the class sums (PriorStatistics).  The kernel calls
// the prior only through those members, so a new prior kind needs no
// change here.
//
// The patterns are cut into blocks of a fixed size.  Each block's sums are
// formed on their own and the block sums are added in block order, so a step
// gives the same bits whether its blocks run on one thread or on several.
#ifndef ZUK_ANALYSIS_EM_KERNEL_H_
#define ZUK_ANALYSIS_EM_KERNEL_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>
#include <utility>

#include "analysis/common/parallel.h"

#include "analysis/data/dataset.h"
#include "analysis/engine/em.h"
#include "analysis/model/model.h"
#include "analysis/model/model_kinds.h"

namespace analysis {

class EmKernel {
 public:
  // Patterns per block (a multiple of the tile length), fixed so that the
  // order of every sum is a property of the data alone.
  static constexpr std::size_t kBlockPatterns = 16384;

  // With `design` (the covariate rows of data's patterns) the class prior
  // is a multinomial logit of the covariates, else constant shares.
  explicit EmKernel(const Dataset& data, std::shared_ptr<const PatternDesign> design = nullptr);

  int items() const { return items_; }
  // Every item's number of answer categories.
  const std::vector<int>& categories() const { return categories_; }
  std::size_t patterns() const { return patterns_; }
  const std::shared_ptr<const PatternDesign>& design() const { return design_; }
  double total_weight() const { return total_weight_; }

  // Classes are handled in chunks of 4 (up to 4 classes) or 8 (vector
  // lanes); a model's class count is padded to a multiple of the chunk
  // with classes of share 0.
  static int Chunk(int classes) { return classes <= 4 ? 4 : 8; }

  // Buffers of one thread working on a block.
  struct Scratch {
    std::vector<double> joint;   // [tile][padded K]
    std::vector<double> copies;  // [copies][table rows][padded K]
    std::vector<double> rows;    // [tile][padded K]: a per-row prior's rows
  };

  // Buffers of one EM run with K classes (not shared between runs).
  class Workspace {
   public:
    Workspace(const EmKernel& kernel, int classes);

    // Takes the path of a prior that differs by row (its rows asked per
    // tile, every pattern's posteriors kept for its M-step) even when the
    // model's prior is the same for every row.  The result is the same to
    // the bit; tests use it to check that path.
    void UsePerRowPrior();

    // On the per-row path, after a step: pattern p's weighted posteriors
    // (its weight times P(class k | its answers)) at [p * stride + k], the
    // stride being the padded class count.  Empty on the other path.
    const std::vector<double>& pattern_posteriors() const { return pattern_posteriors_; }
    std::size_t stride() const { return static_cast<std::size_t>(padded_); }

   private:
    friend class EmKernel;
    int classes_;
    int padded_;                       // K rounded up to kChunk
    bool per_row_prior_ = false;       // the prior's rows asked per tile
    std::vector<double> pattern_posteriors_;  // [padded patterns][padded K]
    std::size_t patterns_ = 0;
    std::size_t padded_patterns_ = 0;
    std::unique_ptr<WorkerPool> pool_;  // threads > 1: kept for the run
    std::vector<Scratch> block_scratch_;  // threads > 1: one per block
    std::vector<double> log_factors_;  // [table rows][padded K]
    std::vector<double> log_shares_;   // [padded K]
    std::vector<double> total_;        // summed block accumulators
    std::vector<double> partials_;     // per-block accumulators (threads > 1)
    std::vector<double> numerators_;   // [K * width]: like Parameters::probs
    std::vector<double> denominators_; // [K * width]
    std::vector<double> logs_;         // [2 * K * width]: the blocks' log factors
    std::vector<double> item_one_;     // [padded K]: scratch rows of the blocks
    std::vector<double> item_zero_;    // [padded K]
    std::vector<double> block_;        // one block's accumulator
    Scratch scratch_;                  // the serial path's tile buffers
  };

  // One EM step: returns ln L(in) and writes the estimates of the M-step
  // from `in` to *out (shaped like `in`).  The blocks are spread over
  // `threads` threads; the result does not depend on it.  A log-likelihood
  // that is not finite means the arithmetic broke down (or a pattern is
  // impossible under `in`); *out is then not meaningful.
  double Step(const Parameters& in, Parameters* out, Workspace* ws,
              int threads) const;

 private:
  static int Padded(int classes) {
    const int c = Chunk(classes);
    return (classes + c - 1) / c * c;
  }
  std::size_t table_size(int classes) const {
    return static_cast<std::size_t>(Padded(classes)) * rows_;
  }
  // Tables, then padded-K share sums, then the log-likelihood.
  std::size_t accumulator_size(int classes) const {
    return table_size(classes) + Padded(classes) + 1;
  }
  void BuildLogFactors(const Parameters& in, Workspace* ws) const;
  // Sums of block b under ws's log-factors into acc (accumulator_size);
  // with kPerRow, the prior's rows of `in` are asked per tile and each
  // pattern's weighted posteriors written to ws's pattern_posteriors_
  // (the block's own rows of it).
  // kOneChunk: the padded class count is kChunk.
  template <int kChunk, bool kPerRow, bool kOneChunk>
  void AccumulateBlock(std::size_t b, const Parameters& in, const Workspace& ws,
                       Scratch* scratch, double* acc,
                       double* pattern_posteriors) const;
  void Accumulate(std::size_t b, const Parameters& in, Workspace* ws,
                  Scratch* scratch, double* acc) const;
  void Decode(const Parameters& in, Parameters* out, Workspace* ws) const;

  ModelLayout layout_;
  std::shared_ptr<const PatternDesign> design_;
  // Every group of items, block by block, and per block its first group
  // and its number of groups.
  std::vector<ItemGroup> groups_info_;
  std::vector<std::pair<int, int>> block_groups_;
  int items_ = 0;
  std::vector<int> categories_;
  int width_ = 0;                     // values per class of the parameters
  std::size_t patterns_ = 0;
  bool missing_ = false;
  int groups_ = 0;
  int rows_ = 0;                      // the rows of every group's table
  std::vector<int> table_row_;        // [groups_]: each table's first row
  // Small tables are summed in one copy per lane, so that consecutive
  // patterns with the same code do not wait on each other's additions.
  bool lane_copies_ = false;
  double total_weight_ = 0.0;
  std::size_t padded_ = 0;            // patterns rounded up to the lane count
  std::size_t blocks_ = 0;
  std::vector<std::uint8_t> codes_;   // per block, pattern-major
  std::vector<double> weights_;       // [padded_], 0 for padding
};

// EM from `start` on an encoded data set (RunEm without the encoding).
EmOutcome RunEmOnKernel(const EmKernel& kernel, const Parameters& start,
                        const EmOptions& options);

}  // namespace analysis

#endif  // ZUK_ANALYSIS_EM_KERNEL_H_
