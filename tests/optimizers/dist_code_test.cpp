// DistCode and the flat distance tables: the documented examples, the round
// trip over every distance, and the rejected distances.
#include "optimizers/dist_code.h"

#include <gtest/gtest.h>

#include "common/format.h"
#include "support/check_matchers.h"

namespace vrel {
namespace {

TEST(DistCode, DocumentedExamples) {
  // Both sides of code boundaries are listed: 3072 is the last distance of code 22 and 3073 the
  // first of code 23. For 1000, code 19 starts at 769, and the remaining 231 is 11100111 in
  // binary.
  const struct {
    uint16_t distance;
    uint16_t code;
    const char* extra;
  } cases[] = {{1, 0, ""},
               {2, 1, ""},
               {3, 2, ""},
               {4, 3, ""},
               {5, 4, "0"},
               {6, 4, "1"},
               {7, 5, "0"},
               {12, 6, "11"},
               {1000, 19, "11100111"},
               {3072, 22, "1111111111"},
               {3073, 23, "0000000000"},
               {4096, 23, "1111111111"}};
  for (const auto& c : cases) {
    const DistCode d(c.distance);
    EXPECT_EQ(d.code, c.code) << c.distance;
    EXPECT_EQ(d.extra, c.extra) << c.distance;
  }
}

TEST(DistCode, EveryDistanceRoundTripsAndAgreesWithFlatTables) {
  for (unsigned distance = 1; distance <= 4096; ++distance) {
    const DistCode d(static_cast<uint16_t>(distance));
    // Checked first because the code indexes kDistBase below.
    ASSERT_LT(d.code, 24u);
    ASSERT_EQ(d.extra.size(), dist_extra_bits(d.code)) << distance;
    unsigned value = 0;
    for (const char bit : d.extra) {
      ASSERT_TRUE(bit == '0' || bit == '1');
      // Extra bits are read most significant first, so "11" gives 3 and distance 12 is 9 + 3.
      value = value * 2 + (bit == '1');
    }
    ASSERT_EQ(kDistBase[d.code] + value, distance);
    // The flat tables are indexed by the distance itself, not distance - 1, so they need an entry
    // at 4096.
    ASSERT_EQ(kDistTables.code[distance], d.code) << distance;
    ASSERT_EQ(kDistTables.extra_bits[distance], d.extra.size()) << distance;
    ASSERT_EQ(kDistTables.extra_value[distance], value) << distance;
  }
  // The last distance of each code is all ones, the first all zeros.
  for (unsigned c = 4; c < 24; ++c) {
    // Code 23 has no successor to take a base from, so its range ends at the window size; code 4
    // ends at 7 - 1 = 6.
    const unsigned last = c == 23 ? 4096 : kDistBase[c + 1] - 1;
    EXPECT_EQ(DistCode(kDistBase[c]).extra, std::string(dist_extra_bits(c), '0'));
    EXPECT_EQ(DistCode(static_cast<uint16_t>(last)).extra, std::string(dist_extra_bits(c), '1'));
  }
}

TEST(DistCode, RejectsDistancesOutsideTheWindow) {
  // Braces matter: as a statement, DistCode(distance) would declare a variable instead of
  // constructing from the value.
  for (const uint16_t distance : {0, 4097, 65535})
    EXPECT_CHECK_FAILS(DistCode{distance}, "distance != 0 && distance <= 4096");
}

}  // namespace
}  // namespace vrel
