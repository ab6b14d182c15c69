// The thread count's parsing and the pool: every index once, the lowest
// failure reported whatever the thread count, nested work completing.
#include "parallel/thread_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/console.h"
#include "parallel/lowest_failure_checks.h"
#include "parallel/thread_count.h"

namespace {

TEST(ThreadCount, ParsesPositiveDecimalIntegersOnly) {
  const struct {
    const char* text;
    std::optional<unsigned> expected;
  } cases[] = {
      {"1", 1u},
      {"16", 16u},
      {"007", 7u},
      {"256", 256u},
      {"257", 256u},
      {"99999999999999999999999", 256u},
      {"0", std::nullopt},
      {"", std::nullopt},
      {"-1", std::nullopt},
      {"+2", std::nullopt},
      {" 2", std::nullopt},
      {"2 ", std::nullopt},
      {"1x", std::nullopt},
      {"0x10", std::nullopt},
      {"2.0", std::nullopt},
      {"00", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(vrel::parse_thread_count(c.text), c.expected) << "'" << c.text << "'";
  }
  EXPECT_GE(vrel::available_cpus(), 1u);
}

// A stage's threads follow its work: none below the minimum (nor below two
// shares), then one per share, never more than the run's thread count.
TEST(ThreadCount, ThreadsForWorkFollowTheShares) {
  constexpr uint64_t kShare = vrel::kParallelBytesPerThread;
  constexpr uint64_t kMiB = uint64_t{1} << 20;
  const struct {
    unsigned threads;
    uint64_t bytes;
    unsigned expected;
  } cases[] = {
      {16, 0, 1},
      {16, 1, 1},
      {16, vrel::kParallelWorkMinimum - 1, 1},
      {16, 2 * kShare - 1, 1},
      {16, 2 * kShare, 2},
      {16, 3 * kShare + kShare / 2, 3},
      {16, 16 * kShare, 16},
      {16, 64 * kMiB, 16},
      {5, 64 * kMiB, 5},
      {1, 64 * kMiB, 1},
      {3, 4 * kShare, 3},
  };
  for (const auto& c : cases) {
    vrel::set_thread_count(c.threads);
    EXPECT_EQ(vrel::threads_for(c.bytes), c.expected) << c.bytes << " bytes on " << c.threads;
  }
  // Tests scale both figures down (0: every thread for any work).
  vrel::set_thread_count(16);
  vrel::set_parallel_work_minimum(0);
  EXPECT_EQ(vrel::threads_for(0), 16u);
  EXPECT_EQ(vrel::threads_for(1000), 16u);
  vrel::set_parallel_work_minimum(vrel::kParallelWorkMinimum / 8);
  EXPECT_EQ(vrel::threads_for(vrel::kParallelWorkMinimum / 8 - 1), 1u);
  EXPECT_EQ(vrel::threads_for(vrel::kParallelWorkMinimum / 8), 2u);
  vrel::set_parallel_work_minimum(vrel::kParallelWorkMinimum);
  EXPECT_EQ(vrel::threads_for(2 * kShare - 1), 1u);
  EXPECT_EQ(vrel::threads_for(2 * kShare), 2u);
  vrel::set_thread_count(1);
}

class Pool : public testing::TestWithParam<unsigned> {
 protected:
  void SetUp() override { vrel::set_thread_count(GetParam()); }
  void TearDown() override { vrel::set_thread_count(1); }
};

// A loop given fewer threads than the run's runs on no more of them, however
// many workers earlier loops started.
TEST_P(Pool, LoopRunsOnNoMoreThreadsThanGiven) {
  vrel::parallel_for(1000, [](size_t) {});  // the pool at its widest
  for (unsigned given : {1u, 2u, 3u}) {
    std::mutex mutex;
    std::set<std::thread::id> ran_on;
    std::atomic<int> runs{0};
    vrel::parallel_for_on(given, 2000, [&](size_t) {
      runs.fetch_add(1);
      std::this_thread::sleep_for(std::chrono::microseconds(20));
      std::lock_guard lock(mutex);
      ran_on.insert(std::this_thread::get_id());
    });
    EXPECT_EQ(runs.load(), 2000);
    EXPECT_LE(ran_on.size(), std::min(given, GetParam())) << given << " given";
    EXPECT_TRUE(ran_on.contains(std::this_thread::get_id()));
  }
}

TEST_P(Pool, RunsEveryIndexOnce) {
  for (size_t count : {0u, 1u, 2u, 3u, 1000u}) {
    std::vector<std::atomic<int>> runs(count);
    vrel::parallel_for(count, [&](size_t i) { runs[i].fetch_add(1); });
    for (size_t i = 0; i < count; ++i) ASSERT_EQ(runs[i].load(), 1) << i << " of " << count;
  }
}

// The lowest failure is reported (see the shared check).
TEST_P(Pool, ReportsLowestFailingIndex) {
  for (int round = 0; round < 20; ++round) {
    ASSERT_NO_FATAL_FAILURE(vrel_test::expect_lowest_failure_reported(
        [](size_t count, const auto& fn) { vrel::parallel_for(count, fn); }));
  }
}

TEST_P(Pool, NestedWorkAndTasksComplete) {
  std::atomic<int> total{0};
  vrel::parallel_for(8,
                     [&](size_t) { vrel::parallel_for(50, [&](size_t) { total.fetch_add(1); }); });
  EXPECT_EQ(total.load(), 400);

  std::vector<vrel::Task> tasks;
  for (int i = 0; i < 10; ++i) {
    tasks.push_back(vrel::submit([i] {
      if (i == 7) throw std::runtime_error("task 7");
    }));
  }
  for (int i = 0; i < 10; ++i) {
    if (i == 7) {
      EXPECT_THROW(tasks[i].wait(), std::runtime_error);
    } else {
      EXPECT_NO_THROW(tasks[i].wait());
    }
  }
}

// Work on the pool prints where the caller prints (an embedding caller
// collects a call's console text per thread).
TEST_P(Pool, TasksPrintOnTheCallersConsole) {
  std::ostringstream captured;
  {
    const vrel::ConsoleCapture capture(captured);
    vrel::submit([] { vrel::console() << "task;"; }).wait();
    vrel::parallel_for(3, [](size_t i) {
      if (i == 2) vrel::console() << "index 2;";
    });
  }
  EXPECT_EQ(captured.str(), "task;index 2;");
}

INSTANTIATE_TEST_SUITE_P(Threads, Pool, testing::Values(1u, 2u, 3u, 16u));

}  // namespace

// When the system refuses worker threads, the pool goes on with those that
// started, down to none: every task and index still runs, failures are
// still the lowest index's, and the stages plan for the threads there are.
// The pool starts once per process, so only a process whose pool has not
// started yet (each test runs in its own under ctest) can check this.
class RefusedThreads : public testing::TestWithParam<unsigned> {
 protected:
  void TearDown() override { vrel::set_thread_count(1); }
};

TEST_P(RefusedThreads, TheRunGoesOnWithTheThreadsThatStarted) {
  if (vrel::pool_started()) GTEST_SKIP() << "the pool was started earlier in this process";
  const unsigned granted = GetParam();
  vrel::refuse_threads_after(granted);
  vrel::set_thread_count(16);

  std::vector<std::atomic<int>> runs(1000);
  vrel::parallel_for(runs.size(), [&](size_t i) {
    vrel::parallel_for(3, [&](size_t) {});
    runs[i].fetch_add(1);
  });
  for (size_t i = 0; i < runs.size(); ++i) ASSERT_EQ(runs[i].load(), 1) << i;
  EXPECT_EQ(vrel::thread_count(), granted + 1);

  std::atomic<int> done{0};
  vrel::Task inner;
  vrel::Task outer = vrel::submit([&] {
    inner = vrel::submit([&] { done.fetch_add(1); });
    inner.wait();
    done.fetch_add(1);
  });
  outer.wait();
  EXPECT_EQ(done.load(), 2);
  try {
    vrel::parallel_for(100, [](size_t i) {
      if (i == 40 || i == 70) throw std::runtime_error("index " + std::to_string(i));
    });
    FAIL() << "no failure reported";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "index 40");
  }
}

INSTANTIATE_TEST_SUITE_P(Granted, RefusedThreads, testing::Values(0u, 1u, 3u));
