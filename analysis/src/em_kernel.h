// analysis: the EM step over a data set's weighted response patterns.
//
// The items are packed in groups of up to five.  A pattern's answers to a
// group's items form one number in base 3 (0, 1, missing = 2: at most 243
// values), so for each class a table of 243 log-factors per group holds
// every possible product of the group's item terms.  The E-step is then one
// table lookup per group and class, and the M-step adds each pattern's
// posterior weight into a table of the same shape, which is decoded into
// per-item sums once per step.  Missing answers need no special case: they
// are a digit whose factor is 1 (log 0) and that counts in no denominator.
//
// The patterns are cut into blocks of a fixed size.  Each block's sums are
// formed on their own and the block sums are added in block order, so a step
// gives the same bits whether its blocks run on one thread or on several.
#ifndef ZUK_ANALYSIS_EM_KERNEL_H_
#define ZUK_ANALYSIS_EM_KERNEL_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "analysis/dataset.h"
#include "analysis/fit.h"
#include "analysis/model.h"

namespace analysis {

class EmKernel {
 public:
  // Patterns per block (a multiple of the tile length), fixed so that the
  // order of every sum is a property of the data alone.
  static constexpr std::size_t kBlockPatterns = 16384;

  explicit EmKernel(const Dataset& data);

  int items() const { return items_; }
  std::size_t patterns() const { return patterns_; }
  int group_size() const { return group_size_; }
  double total_weight() const { return total_weight_; }

  // Tile buffers of one thread working on a block.
  struct Scratch {
    std::vector<double> joint;   // [K][tile]
    std::vector<double> lanes;   // [K][lanes]: share sums
    std::vector<double> copies;  // [lanes][K][groups][stride] (small tables)
  };

  // Buffers of one EM run with K classes (not shared between runs).
  class Workspace {
   public:
    Workspace(const EmKernel& kernel, int classes);

   private:
    friend class EmKernel;
    int classes_;
    std::vector<double> log_factors_;  // [K][groups][stride]
    std::vector<double> log_shares_;   // [K]
    std::vector<double> total_;        // summed block accumulators
    std::vector<double> partials_;     // per-block accumulators (threads > 1)
    std::vector<double> numerators_;   // [K * J]
    std::vector<double> denominators_; // [K * J]
    std::vector<double> logs_;         // [2 * K * J]: ln rho, ln(1 - rho)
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
  std::size_t accumulator_size(int classes) const {
    return static_cast<std::size_t>(classes) * groups_ * stride_ + classes + 1;
  }
  void BuildLogFactors(const Parameters& in, Workspace* ws) const;
  // Sums of block b under ws's log-factors into acc (accumulator_size).
  void AccumulateBlock(std::size_t b, const Workspace& ws, Scratch* scratch,
                       double* acc) const;
  void Decode(const Parameters& in, Parameters* out, Workspace* ws) const;

  int items_ = 0;
  std::size_t patterns_ = 0;
  int group_size_ = 1;
  int groups_ = 0;
  int stride_ = 3;                    // 3^group_size_
  // Small tables are summed in one copy per lane, so that consecutive
  // patterns with the same code do not wait on each other's additions.
  bool lane_copies_ = false;
  double total_weight_ = 0.0;
  std::size_t padded_ = 0;            // patterns rounded up to the lane count
  std::size_t blocks_ = 0;
  std::vector<std::uint8_t> codes_;   // per block, group-major
  std::vector<double> weights_;       // [padded_], 0 for padding
  std::vector<std::uint8_t> digits_;  // [stride_][group_size_]: code digits
};

// EM from `start` on an encoded data set (RunEm without the encoding).
EmOutcome RunEmOnKernel(const EmKernel& kernel, const Parameters& start,
                        const EmOptions& options);

}  // namespace analysis

#endif  // ZUK_ANALYSIS_EM_KERNEL_H_
