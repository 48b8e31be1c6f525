// analysis: running independent tasks on several threads.
//
// Results never depend on the number of threads: a task writes only its own
// slot of the caller's output, and any combining of slots is done by the
// caller afterwards, in task order.
#ifndef ZUK_ANALYSIS_PARALLEL_H_
#define ZUK_ANALYSIS_PARALLEL_H_

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace analysis {

// The number of threads to use for a request of `threads` (0: every core
// the machine reports, at least 1).
int ResolveThreads(int threads);

// Runs task(i) for i in [0, count) on up to `threads` threads (the calling
// thread among them) and returns when all have finished.  Tasks are handed
// out in index order.  A task must not throw.  Starts its threads afresh:
// for a loop that is run many times, use a WorkerPool.
void ParallelFor(std::size_t count, int threads,
                 const std::function<void(std::size_t)>& task);

// ParallelFor over `count` tasks in batches of max(64, 8 * threads), so
// that the calling thread can report progress and notice a cancellation
// between them: after each batch it stops, returning false, if `cancel`
// (possibly null) is raised, and else calls progress(work_before[end],
// work_before[count]), where work_before[i] is the work of the tasks
// before task i (count + 1 entries; progress may be empty).
bool ParallelForInBatches(std::size_t count, int threads,
                          const std::vector<long long>& work_before,
                          const std::atomic<bool>* cancel,
                          const std::function<void(long long done, long long total)>& progress,
                          const std::function<void(std::size_t)>& task);

// Threads kept for many rounds of ParallelFor's work: `threads` - 1
// workers, started once and waiting between rounds; the thread that calls
// Run is the other one.  Owned by one caller, which runs one round at a
// time (Run is not to be called from two threads at once).
class WorkerPool {
 public:
  explicit WorkerPool(int threads);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  int threads() const { return static_cast<int>(workers_.size()) + 1; }

  // As ParallelFor(count, threads(), task).
  void Run(std::size_t count, const std::function<void(std::size_t)>& task);

 private:
  void Work();
  void Serve();

  std::mutex mutex_;
  std::condition_variable start_;
  std::condition_variable done_;
  const std::function<void(std::size_t)>* task_ = nullptr;
  std::size_t count_ = 0;
  std::atomic<std::size_t> next_{0};
  std::uint64_t round_ = 0;
  int busy_ = 0;
  bool stop_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace analysis

#endif  // ZUK_ANALYSIS_PARALLEL_H_
