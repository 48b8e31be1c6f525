// analysis: what the estimation engine's M-step hands a class prior.
//
// A "pattern" here is the engine's unit of data: one distinct group of
// rows with the same answers (and, once a prior reads covariates, the same
// covariate values), with the summed weight of its rows.
#ifndef ZUK_ANALYSIS_PRIOR_STATISTICS_H_
#define ZUK_ANALYSIS_PRIOR_STATISTICS_H_

#include <cstddef>

namespace analysis {

struct PriorStatistics {
  // [classes]: the weighted posteriors summed over every pattern, in the
  // engine's fixed order.
  const double* class_sums = nullptr;
  // Only for a prior that is not the same for every row (it says so with
  // kSameForEveryRow = false): pattern p's weighted posteriors (its weight
  // times its posterior class probabilities) at [p * stride + k], for p in
  // [0, patterns).  Null for a prior the same for every row, for which the
  // engine does not keep them.
  const double* pattern_posteriors = nullptr;
  std::size_t patterns = 0;
  std::size_t stride = 0;
};

}  // namespace analysis

#endif  // ZUK_ANALYSIS_PRIOR_STATISTICS_H_
