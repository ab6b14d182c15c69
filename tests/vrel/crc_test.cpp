// The two CRCs: catalogue check values, continuation, and agreement with the
// bitwise definitions over varied lengths.
#include "vrel/crc.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "vrel/crc32_parts.h"
#include "vrel/vrel_test_support.h"

namespace {

const unsigned char* u(const std::string& s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

TEST(Crc, CheckValues) {
  const std::string digits = "123456789";
  EXPECT_EQ(vrel::crc8(u(digits), digits.size()), 0xF4);
  EXPECT_EQ(vrel::crc32_mpeg2(u(digits), digits.size()), 0x0376E6E7u);
  EXPECT_EQ(vrel::crc32_mpeg2(nullptr, 0), 0xFFFFFFFFu);
  EXPECT_EQ(vrel::crc32_mpeg2(nullptr, 0, 0x12345678u), 0x12345678u);
  EXPECT_EQ(vrel::crc8(nullptr, 0), 0);
}

TEST(Crc, ContinuesOverConcatenationsAndMatchesTheBitwiseDefinition) {
  std::mt19937 rng(7);
  std::string data(5000, '\0');
  for (char& c : data) c = static_cast<char>(rng());
  for (size_t size : {1u, 7u, 8u, 63u, 64u, 65u, 719u, 4999u}) {
    const std::string part = data.substr(0, size);
    EXPECT_EQ(vrel::crc8(u(part), size), vrel_test::reference_crc8(part)) << size;
    EXPECT_EQ(vrel::crc32_mpeg2(u(part), size), vrel_test::reference_crc32_mpeg2(part)) << size;
  }
  // Every length around the folding steps (64-byte strides, 16-byte lanes,
  // the tail), from unaligned starts and with arbitrary seeds, through both
  // ways of computing the CRC-32.
  for (size_t size = 0; size <= 400; ++size) {
    const size_t start = size % 7;
    const uint32_t seed = static_cast<uint32_t>(rng());
    const std::string part = data.substr(start, size);
    const uint32_t expected = vrel_test::reference_crc32_mpeg2(part, seed);
    EXPECT_EQ(vrel::crc32_mpeg2(u(part), size, seed), expected) << size;
    EXPECT_EQ(vrel::crc_detail::crc32_by_tables(seed, u(part), size), expected) << size;
    if (size >= vrel::crc_detail::kCrc32FoldMinimum &&
        vrel::crc_detail::crc32_folding_available()) {
      EXPECT_EQ(vrel::crc_detail::crc32_by_folding(seed, u(part), size), expected) << size;
    }
  }
  for (size_t cut : {0u, 1u, 13u, 2500u, 5000u}) {
    const uint32_t first = vrel::crc32_mpeg2(u(data), cut);
    EXPECT_EQ(vrel::crc32_mpeg2(u(data) + cut, data.size() - cut, first),
              vrel::crc32_mpeg2(u(data), data.size()))
        << cut;
  }
  // Appending the CRC-8 makes the CRC-8 of the whole zero (the header rule).
  std::string header = data.substr(0, 719);
  header += static_cast<char>(vrel::crc8(u(header), header.size()));
  EXPECT_EQ(vrel::crc8(u(header), header.size()), 0);
}

// The CRC of a concatenation from its parts' CRCs, the second from the
// seed 0: at every split point of short and long data, and for a second part
// of zeros long enough to need many squarings.
TEST(Crc, CombinesTheCrcsOfTwoParts) {
  std::mt19937 rng(9);
  std::string data(70000, '\0');
  for (char& c : data) c = static_cast<char>(rng());
  for (size_t size : {size_t{0}, size_t{1}, size_t{7}, size_t{100}, data.size()}) {
    for (size_t cut = 0; cut <= size; cut += size > 100 ? 997 : 1) {
      const uint32_t first = vrel::crc32_mpeg2(u(data), cut);
      const uint32_t second = vrel::crc32_mpeg2(u(data) + cut, size - cut, 0);
      EXPECT_EQ(vrel::crc32_mpeg2_combine(first, second, size - cut),
                vrel::crc32_mpeg2(u(data), size))
          << cut << " of " << size;
    }
  }
  const std::string zeros(3u << 20, '\0');
  EXPECT_EQ(vrel::crc32_mpeg2_combine(0x89ABCDEFu, 0, zeros.size()),
            vrel::crc32_mpeg2(u(zeros), zeros.size(), 0x89ABCDEFu));
}

}  // namespace
