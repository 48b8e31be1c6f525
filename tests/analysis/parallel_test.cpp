// The fork-join loop and the pool of threads kept between rounds.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <thread>
#include <utility>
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

// Batches of max(64, 8 * threads) tasks: every task once, progress after
// each batch with the work done so far, and a cancellation raised during a
// batch ends the loop when that batch is done.
TEST(ParallelForInBatchesTest, ReportsProgressPerBatchAndStopsOnCancel) {
  constexpr std::size_t kCount = 150;
  std::vector<long long> work_before(kCount + 1, 0);
  for (std::size_t i = 0; i < kCount; ++i) work_before[i + 1] = work_before[i] + 2;
  for (int threads : {1, 2}) {
    SCOPED_TRACE(threads);
    std::vector<std::atomic<int>> runs(kCount);
    std::vector<std::pair<long long, long long>> reports;
    EXPECT_TRUE(ParallelForInBatches(
        kCount, threads, work_before, nullptr,
        [&](long long done, long long total) { reports.emplace_back(done, total); },
        [&](std::size_t i) { runs[i].fetch_add(1); }));
    for (std::size_t i = 0; i < kCount; ++i) ASSERT_EQ(runs[i].load(), 1) << i;
    // Tasks 0-63, 64-127, 128-149: two units of work each.
    const std::vector<std::pair<long long, long long>> expected = {
        {128, 300}, {256, 300}, {300, 300}};
    EXPECT_EQ(reports, expected);

    std::atomic<bool> cancel{false};
    std::atomic<int> ran{0};
    reports.clear();
    EXPECT_FALSE(ParallelForInBatches(
        kCount, threads, work_before, &cancel,
        [&](long long done, long long total) { reports.emplace_back(done, total); },
        [&](std::size_t i) {
          ran.fetch_add(1);
          if (i == 70) cancel = true;
        }));
    EXPECT_EQ(ran.load(), 128);  // the second batch finished, the third never began
    EXPECT_EQ(reports, (std::vector<std::pair<long long, long long>>{{128, 300}}));
  }
}

}  // namespace
}  // namespace analysis
