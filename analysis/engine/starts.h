// analysis: the starting values of EM.
//
// Start 1 of every class count is the classic fixed start (class k of K at
// k/(K+1) for every item, equal shares); start s > 1 is drawn from a random
// stream that depends only on (seed, K, s), so every result is the same
// for any number of threads and on any machine.
#ifndef ZUK_ANALYSIS_STARTS_H_
#define ZUK_ANALYSIS_STARTS_H_

#include <cstdint>

#include "analysis/model/model.h"

namespace analysis {

// The starting values of start `start` (1-based) for K classes and J items.
Parameters StartingValues(int classes, int items, std::uint64_t seed,
                          int start);

}  // namespace analysis

#endif  // ZUK_ANALYSIS_STARTS_H_
