// WorkingMemory: zeroed memory that keeps its content through growth (pages
// moved into a larger, huge-page layout) and shrinking, small or large.
#include "common/working_memory.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

namespace vrel {
namespace {

bool all_zero(const unsigned char* p, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (p[i] != 0) return false;
  return true;
}

TEST(WorkingMemory, StartsZeroAndKeepsItsBytesThroughGrowthAndShrinking) {
  // Sizes on both sides of the huge-page layout, and growth across it.
  const std::vector<size_t> sizes = {
      1, 4096, 100000, kWorkingHugeMinimum - 1, kWorkingHugeMinimum, 3u << 20, 9u << 20};
  WorkingMemory memory(sizes.front());
  ASSERT_GE(memory.size(), sizes.front());
  size_t written = 0;
  for (size_t size : sizes) {
    memory.grow(size);
    ASSERT_GE(memory.size(), size);
    ASSERT_TRUE(all_zero(memory.data() + written, size - written)) << size;
    for (size_t i = 0; i < written; ++i)
      ASSERT_EQ(memory.data()[i], static_cast<unsigned char>(i * 7 + 1)) << size;
    for (size_t i = written; i < size; ++i)
      memory.data()[i] = static_cast<unsigned char>(i * 7 + 1);
    written = size;
  }
  memory.shrink(5000);
  ASSERT_GE(memory.size(), 5000u);
  ASSERT_LT(memory.size(), 9u << 20);
  for (size_t i = 0; i < 5000; ++i)
    ASSERT_EQ(memory.data()[i], static_cast<unsigned char>(i * 7 + 1));
  memory.grow(4u << 20);
  for (size_t i = 0; i < 5000; ++i)
    ASSERT_EQ(memory.data()[i], static_cast<unsigned char>(i * 7 + 1));

  WorkingMemory moved(std::move(memory));
  EXPECT_EQ(memory.data(), nullptr);
  EXPECT_EQ(moved.data()[4999], static_cast<unsigned char>(4999 * 7 + 1));
}

}  // namespace
}  // namespace vrel
