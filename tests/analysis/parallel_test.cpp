// The fork-join loop and the pool of threads kept between rounds.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/common/parallel.h"

namespace analysis {
namespace {

// Every task of every round runs exactly once, rounds do not overlap, and
// a round's count may be below, equal to or far above the thread count.
TEST(WorkerPoolTest, RunsEachTaskOnceInEveryRound) {
  for (int threads : {1, 2, 4}) {
    SCOPED_TRACE(threads);
    WorkerPool pool(threads);
    EXPECT_EQ(pool.threads(), threads);
    for (std::size_t count : {0u, 1u, 3u, 1000u, 2u, 57u}) {
      SCOPED_TRACE(count);
      std::vector<std::atomic<int>> runs(count);
      std::atomic<int> running{0};
      std::atomic<bool> overlap{false};
      pool.Run(count, [&](std::size_t i) {
        if (running.fetch_add(1) >= threads) overlap = true;
        // Slow tasks in the small rounds: Run must wait for the task a
        // worker still holds when the calling thread runs out of tasks.
        if (count <= 3) std::this_thread::sleep_for(std::chrono::milliseconds(20 * (i + 1)));
        runs[i].fetch_add(1);
        running.fetch_sub(1);
      });
      for (std::size_t i = 0; i < count; ++i) ASSERT_EQ(runs[i].load(), 1) << i;
      EXPECT_FALSE(overlap.load());
      EXPECT_EQ(running.load(), 0);
    }
  }
}

}  // namespace
}  // namespace analysis
