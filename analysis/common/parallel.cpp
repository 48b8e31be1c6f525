// A minimal fork-join loop over independent tasks, and a pool of threads
// that runs many such loops.
#include "analysis/common/parallel.h"

#include <algorithm>

namespace analysis {

int ResolveThreads(int threads) {
  if (threads > 0) return threads;
  const unsigned cores = std::thread::hardware_concurrency();
  // hardware_concurrency reports 0 when it cannot tell; then one thread is used.
  return cores > 0 ? static_cast<int>(cores) : 1;
}

void ParallelFor(std::size_t count, int threads,
                 const std::function<void(std::size_t)>& task) {
  // Never more threads than tasks: 3 tasks with 8 threads use 3.
  const std::size_t workers =
      std::min<std::size_t>(count, static_cast<std::size_t>(ResolveThreads(threads)));
  if (workers <= 1) {
    for (std::size_t i = 0; i < count; ++i) task(i);
    return;
  }
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    // fetch_add gives each index to exactly one thread, in increasing order.
    for (std::size_t i = next.fetch_add(1); i < count; i = next.fetch_add(1)) {
      task(i);
    }
  };
  std::vector<std::jthread> pool;
  pool.reserve(workers - 1);
  for (std::size_t w = 1; w < workers; ++w) pool.emplace_back(work);
  // The calling thread works too; the jthreads join when pool is destroyed at return, so all tasks
  // have finished by then.
  work();
}

bool ParallelForInBatches(std::size_t count, int threads,
                          const std::vector<long long>& work_before,
                          const std::atomic<bool>* cancel,
                          const std::function<void(long long done, long long total)>& progress,
                          const std::function<void(std::size_t)>& task) {
  const int n = ResolveThreads(threads);
  // Example: 4 threads give batches of max(64, 32) = 64 tasks.
  const std::size_t batch = std::max<std::size_t>(64, 8 * static_cast<std::size_t>(n));
  for (std::size_t start = 0; start < count; start += batch) {
    const std::size_t size = std::min(batch, count - start);
    ParallelFor(size, n, [&](std::size_t i) { task(start + i); });
    if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) return false;
    // work_before[start + size] is the work of all tasks finished so far.
    if (progress) progress(work_before[start + size], work_before[count]);
  }
  return true;
}

WorkerPool::WorkerPool(int threads) {
  const int n = ResolveThreads(threads);
  // The thread calling Run is the n-th, so n - 1 workers start.
  workers_.reserve(static_cast<std::size_t>(n - 1));
  for (int w = 1; w < n; ++w) workers_.emplace_back([this] { Serve(); });
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  start_.notify_all();
  for (std::thread& t : workers_) t.join();
}

void WorkerPool::Work() {
  const std::function<void(std::size_t)>& task = *task_;
  for (std::size_t i = next_.fetch_add(1); i < count_; i = next_.fetch_add(1)) {
    task(i);
  }
}

void WorkerPool::Serve() {
  // The last round this worker ran; only a new round number means new work, so a spurious wake-up
  // runs nothing twice.
  std::uint64_t seen = 0;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      start_.wait(lock, [&] { return stop_ || round_ != seen; });
      if (stop_) return;
      seen = round_;
    }
    Work();
    std::lock_guard<std::mutex> lock(mutex_);
    // The last worker to finish wakes Run.
    if (--busy_ == 0) done_.notify_one();
  }
}

void WorkerPool::Run(std::size_t count, const std::function<void(std::size_t)>& task) {
  if (workers_.empty() || count <= 1) {
    for (std::size_t i = 0; i < count; ++i) task(i);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    task_ = &task;
    count_ = count;
    next_.store(0);
    // Every worker joins each round, even if no index is left for it, and decrements busy_ once.
    busy_ = static_cast<int>(workers_.size());
    ++round_;
  }
  start_.notify_all();
  Work();
  std::unique_lock<std::mutex> lock(mutex_);
  // Waiting here keeps task alive until no worker can still call it.
  done_.wait(lock, [&] { return busy_ == 0; });
  task_ = nullptr;
}

}  // namespace analysis
