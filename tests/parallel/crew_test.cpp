// The crew: every index of every loop once, through loops in quick
// succession (members still spinning on the last one) and after pauses long
// enough for them to sleep; the lowest failure reported, and the crew usable
// after a failed loop.
#include "parallel/crew.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "parallel/lowest_failure_checks.h"
#include "parallel/thread_count.h"

namespace {

class Crew : public testing::TestWithParam<unsigned> {
 protected:
  void SetUp() override { vrel::set_thread_count(GetParam()); }
  void TearDown() override { vrel::set_thread_count(1); }
};

void expect_each_index_once(vrel::Crew& crew, size_t count) {
  std::vector<std::atomic<int>> runs(count);
  crew.for_each(count, [&](size_t i) { runs[i].fetch_add(1); });
  for (size_t i = 0; i < count; ++i) ASSERT_EQ(runs[i].load(), 1) << i << " of " << count;
}

TEST_P(Crew, RunsEveryIndexOfEveryLoopOnce) {
  vrel::Crew crew(vrel::thread_count());
  EXPECT_EQ(crew.width(), GetParam());
  for (int round = 0; round < 300; ++round) {
    for (size_t count : {0u, 1u, 2u, 3u, 17u, 64u}) expect_each_index_once(crew, count);
  }
  expect_each_index_once(crew, 100000);
  // Members that fell asleep between loops are woken for the next.
  for (int round = 0; round < 3; ++round) {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    expect_each_index_once(crew, 50);
  }
}

// The lowest failure is reported (see the shared check), and the next loop
// runs whole.
TEST_P(Crew, ReportsLowestFailingIndexAndGoesOn) {
  vrel::Crew crew(vrel::thread_count());
  for (int round = 0; round < 20; ++round) {
    ASSERT_NO_FATAL_FAILURE(vrel_test::expect_lowest_failure_reported(
        [&](size_t count, const auto& fn) { crew.for_each(count, fn); }));
    expect_each_index_once(crew, 40);
  }
}

// A crew that is not parallel runs its loops in order on the caller.
TEST_P(Crew, WithoutMembersRunsInOrder) {
  vrel::Crew crew(1u);
  EXPECT_EQ(crew.width(), 1u);
  std::vector<size_t> order;
  crew.for_each(5, [&](size_t i) { order.push_back(i); });
  EXPECT_EQ(order, (std::vector<size_t>{0, 1, 2, 3, 4}));
}

// A crew for a few threads takes no more members than that.
TEST_P(Crew, TakesNoMoreMembersThanGiven) {
  vrel::Crew crew(2u);
  EXPECT_EQ(crew.width(), std::min(2u, GetParam()));
  expect_each_index_once(crew, 500);
}

INSTANTIATE_TEST_SUITE_P(Threads, Crew, testing::Values(1u, 2u, 3u, 16u));

}  // namespace
