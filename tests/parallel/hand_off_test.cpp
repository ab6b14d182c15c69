// The hand-off: every byte reaches the consumer once and in order, however
// the pieces fall across its slots; a consumer's failure comes back at
// finish, and nothing after it is consumed.
#include "parallel/hand_off.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

std::string pattern(size_t size) {
  std::string s(size, '\0');
  uint32_t state = 1;
  for (char& c : s) c = static_cast<char>((state = state * 1103515245u + 12345u) >> 24);
  return s;
}

TEST(HandOff, BytesReachTheConsumerInOrder) {
  constexpr size_t kSlot = vrel::HandOff::kSlotBytes;
  const std::vector<std::vector<size_t>> cuts = {
      {},
      {1},
      {kSlot},
      {kSlot - 1, 2, kSlot + 1},
      {3 * kSlot + 5, 7, 1, 6 * kSlot},  // more than all slots in one piece
  };
  for (const std::vector<size_t>& sizes : cuts) {
    size_t total = 0;
    for (size_t size : sizes) total += size;
    const std::string bytes = pattern(total);
    std::string consumed;
    std::unique_ptr<vrel::HandOff> hand_off =
        vrel::HandOff::start([&consumed](std::string_view piece) { consumed += piece; });
    ASSERT_NE(hand_off, nullptr);
    size_t at = 0;
    for (size_t size : sizes) {
      hand_off->feed(std::string_view(bytes).substr(at, size));
      at += size;
    }
    hand_off->finish();
    EXPECT_EQ(consumed.size(), total);
    EXPECT_TRUE(consumed == bytes);
  }
}

TEST(HandOff, AConsumersFailureComesBackAtFinish) {
  size_t calls = 0;
  std::unique_ptr<vrel::HandOff> hand_off = vrel::HandOff::start([&calls](std::string_view) {
    if (++calls == 2) throw std::runtime_error("consumer failed");
  });
  ASSERT_NE(hand_off, nullptr);
  const std::string bytes = pattern(5 * vrel::HandOff::kSlotBytes);
  hand_off->feed(bytes);
  EXPECT_THROW(hand_off->finish(), std::runtime_error);
  EXPECT_EQ(calls, 2u);
  // What is fed afterwards is dropped; a hand-off with work left goes away.
  hand_off->feed(bytes);
  hand_off.reset();
}

}  // namespace
