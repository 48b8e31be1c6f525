// analysis: the starting values of EM.
//
// Start 1 of every class count is the fixed start (for 0/1 items the
// classic one, class k of K at k/(K+1) for every item; equal shares;
// nominal_items.h for items of more categories); start s > 1 is drawn from a random
// stream that depends only on (seed, K, s), so every result is the same
// for any number of threads and on any machine.
#ifndef ZUK_ANALYSIS_STARTS_H_
#define ZUK_ANALYSIS_STARTS_H_

#include <cstdint>
#include <memory>
#include <vector>

#include "analysis/model/model.h"

namespace analysis {

// The starting values of start `start` (1-based) for K classes and J items.
Parameters StartingValues(int classes, int items, std::uint64_t seed,
                          int start);
// The same for items with these numbers of answer categories, and with
// `design` (the covariate rows of the data's patterns) a class prior that
// is a multinomial logit of the covariates: the same item probabilities,
// coefficients 0 but the intercepts (from the equal shares: 0 too).
Parameters StartingValues(int classes, const std::vector<int>& categories,
                          std::uint64_t seed, int start,
                          std::shared_ptr<const PatternDesign> design = nullptr);

}  // namespace analysis

#endif  // ZUK_ANALYSIS_STARTS_H_
