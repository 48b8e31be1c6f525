// analysis: running independent tasks on several threads.
//
// Results never depend on the number of threads: a task writes only its own
// slot of the caller's output, and any combining of slots is done by the
// caller afterwards, in task order.
#ifndef ZUK_ANALYSIS_PARALLEL_H_
#define ZUK_ANALYSIS_PARALLEL_H_

#include <cstddef>
#include <functional>

namespace analysis {

// The number of threads to use for a request of `threads` (0: every core
// the machine reports, at least 1).
int ResolveThreads(int threads);

// Runs task(i) for i in [0, count) on up to `threads` threads (the calling
// thread among them) and returns when all have finished.  Tasks are handed
// out in index order.  A task must not throw.
void ParallelFor(std::size_t count, int threads,
                 const std::function<void(std::size_t)>& task);

}  // namespace analysis

#endif  // ZUK_ANALYSIS_PARALLEL_H_
