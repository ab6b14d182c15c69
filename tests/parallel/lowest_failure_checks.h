// A check shared by the tests of the parallel loops (parallel_for and the
// crew): indices 5, 9 and 300 of a 400-index loop fail; the failure of 5 is
// the one reported, as in a sequential loop, and every index below it has
// run. `for_each(count, fn)` runs one loop.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

namespace vrel_test {

template <typename ForEach>
void expect_lowest_failure_reported(ForEach for_each) {
  std::vector<std::atomic<int>> runs(400);
  try {
    for_each(runs.size(), [&](size_t i) {
      runs[i].fetch_add(1);
      if (i == 5 || i == 9 || i == 300) throw std::runtime_error("index " + std::to_string(i));
    });
    FAIL() << "no failure reported";
  } catch (const std::runtime_error& e) {
    ASSERT_STREQ(e.what(), "index 5");
  }
  for (size_t i = 0; i <= 5; ++i) ASSERT_EQ(runs[i].load(), 1) << i;
}

}  // namespace vrel_test
