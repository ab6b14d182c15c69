// HuffmanCodes: worked examples, the room check, agreement with the literal
// reference builder on random count maps, and the canonical code properties.
#include <gtest/gtest.h>

#include <random>

#include "huffman/huffman.h"
#include "huffman/test_support.h"
#include "support/check_matchers.h"

namespace vrel {
namespace {

using huffman_test::CountShape;

struct CodesCase {
  const char* name;
  CountMap counts;
  size_t max_length;
  CodeMap expected;
};

const std::string k15Long = "110000000000000";  // 15 digits, after '0' and '10'

class HuffmanCodesExamples : public ::testing::TestWithParam<CodesCase> {};

TEST_P(HuffmanCodesExamples, GiveTheDocumentedCodes) {
  const CodesCase& c = GetParam();
  EXPECT_EQ(HuffmanCodes(c.counts, c.max_length), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, HuffmanCodesExamples,
    ::testing::Values(
        CodesCase{"Empty", {}, 15, {}}, CodesCase{"OneSymbolCountZero", {{5, 0}}, 15, {{5, "0"}}},
        CodesCase{"OneSymbolNoLimit", {{300, 7}}, 0, {{300, "0"}}},
        CodesCase{"TwoSymbolsIgnoreCounts", {{9, 100}, {3, 1}}, 15, {{3, "0"}, {9, "1"}}},
        CodesCase{"ThreeEqual", {{1, 5}, {2, 5}, {3, 5}}, 15, {{3, "0"}, {1, "10"}, {2, k15Long}}},
        CodesCase{"FourEqual",
                  {{10, 1}, {20, 1}, {30, 1}, {40, 1}},
                  15,
                  {{10, "00"}, {20, "01"}, {30, "10"}, {40, k15Long}}},
        CodesCase{
            "PowersMax15",
            {{0, 1}, {1, 2}, {2, 4}, {3, 8}, {4, 16}, {5, 32}},
            15,
            {{5, "0"}, {4, "10"}, {3, "110"}, {2, "1110"}, {0, "11110"}, {1, "111110000000000"}}},
        CodesCase{"PowersMax4",
                  {{0, 1}, {1, 2}, {2, 4}, {3, 8}, {4, 16}, {5, 32}},
                  4,
                  {{5, "0"}, {4, "1000"}, {3, "1001"}, {2, "1010"}, {0, "1011"}, {1, "1100"}}},
        CodesCase{"PowersMax3",
                  {{0, 1}, {1, 2}, {2, 4}, {3, 8}, {4, 16}, {5, 32}},
                  3,
                  {{5, "000"}, {4, "001"}, {3, "010"}, {2, "011"}, {0, "100"}, {1, "101"}}},
        CodesCase{"EightOnesMax3",
                  {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}, {7, 1}},
                  3,
                  {{0, "000"},
                   {1, "001"},
                   {2, "010"},
                   {3, "011"},
                   {4, "100"},
                   {5, "101"},
                   {6, "110"},
                   {7, "111"}}},
        CodesCase{"ZeroCountsAreMembers",
                  {{0, 10}, {1, 0}, {2, 0}},
                  15,
                  {{0, "0"}, {1, "10"}, {2, k15Long}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HuffmanCodes, MoreSymbolsThanTheCodeSpaceFailTheRoomCheck) {
  CountMap nine;
  for (uint16_t s = 0; s < 9; ++s) nine[s] = 1;
  EXPECT_CHECK_FAILS(HuffmanCodes(nine, 3), "value < 1 << Max_code_length");
  const std::vector<uint64_t> flat(9, 1);
  std::vector<uint8_t> lengths(9);
  std::vector<uint32_t> values(9);
  EXPECT_CHECK_FAILS(HuffmanCodesFlat(flat, 3, lengths, values), "value < 1 << Max_code_length");
  EXPECT_CHECK_FAILS(HuffmanLengthsFlat(flat, 3, lengths), "value < 1 << Max_code_length");
}

// Beyond 16 symbols equal natural lengths come out in the introsort's order,
// not in ascending symbol order; this map shows it (found with the literal
// builder), so an implementation with a different sort fails here.
TEST(HuffmanCodes, EqualLengthsBeyondSixteenSymbolsFollowTheSortProcedure) {
  CountMap counts;
  for (uint16_t s = 0; s < 40; ++s) counts[s] = 1 + (s * 7) % 3;
  const CodeMap codes = HuffmanCodes(counts, 22);
  EXPECT_EQ(codes, huffman_test::literal_huffman_codes(counts, 22));
  // The symbols in code order are not grouped by ascending symbol within a
  // length: the sort has reordered ties.
  const auto by_value = huffman_test::codes_by_value(codes);
  bool reordered = false;
  for (size_t i = 1; i < by_value.size(); ++i) {
    reordered |= by_value[i].second.size() == by_value[i - 1].second.size() &&
                 by_value[i].first < by_value[i - 1].first;
  }
  EXPECT_TRUE(reordered);
}

struct RandomCase {
  const char* name;
  size_t alphabet;
  size_t max_length;
  CountShape shape;
  uint64_t max_total;
};

class HuffmanCodesRandom : public ::testing::TestWithParam<RandomCase> {};

// The builder against the literal reference, plus the properties every code
// must have, plus the flat forms giving the same codes (either way of moving
// the heap).
TEST_P(HuffmanCodesRandom, MatchesReferenceAndIsCanonical) {
  const RandomCase& c = GetParam();
  std::mt19937_64 rng(0x5eed0000 + c.alphabet * 31 + static_cast<int>(c.shape));
  for (int round = 0; round < 300; ++round) {
    const CountMap counts =
        huffman_test::random_counts(rng, c.alphabet, c.alphabet, c.shape, c.max_total);
    const CodeMap codes = HuffmanCodes(counts, c.max_length);
    ASSERT_EQ(codes, huffman_test::literal_huffman_codes(counts, c.max_length)) << round;
    ASSERT_EQ(huffman_test::code_property_violation(codes, c.max_length), "") << round;

    std::vector<uint64_t> flat(c.alphabet, 0);
    for (const auto& [s, count] : counts) flat[s] = count;
    std::vector<uint8_t> lengths(c.alphabet, 99);
    std::vector<uint32_t> values(c.alphabet, 99);
    HuffmanCodesFlat(flat, c.max_length, lengths, values);
    ASSERT_EQ(code_map_from_flat(lengths, values), codes) << round;
    std::vector<uint8_t> only_lengths(c.alphabet, 99);
    HuffmanLengthsFlat(flat, c.max_length, only_lengths);
    ASSERT_EQ(only_lengths, lengths) << round;
    // The heap run without branches makes the same moves.
    std::vector<uint8_t> selected_lengths(c.alphabet, 99);
    HuffmanLengthsFlat(flat, c.max_length, selected_lengths, HeapMoves::kSelect);
    ASSERT_EQ(selected_lengths, lengths) << round;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, HuffmanCodesRandom,
    ::testing::Values(RandomCase{"LiteralSkewed", 512, 22, CountShape::kSkewed, 2097152},
                      RandomCase{"LiteralEqual", 512, 22, CountShape::kEqual, 2097152},
                      RandomCase{"LiteralOnes", 512, 22, CountShape::kOnes, 2097152},
                      RandomCase{"LiteralTwoLevels", 512, 22, CountShape::kTwoLevels, 2097152},
                      RandomCase{"LiteralSmallTotals", 512, 22, CountShape::kSkewed, 4096},
                      RandomCase{"DistanceSkewed", 24, 15, CountShape::kSkewed, 2097152},
                      RandomCase{"DistanceEqual", 24, 15, CountShape::kEqual, 2097152},
                      RandomCase{"DistanceOnes", 24, 15, CountShape::kOnes, 2097152},
                      RandomCase{"DistanceTwoLevels", 24, 15, CountShape::kTwoLevels, 2097152}),
    [](const auto& info) { return std::string(info.param.name); });

// The largest totals a block can have: lengths near the limit get pushed.
TEST(HuffmanCodes, FibonacciCountsHitTheLengthLimit) {
  CountMap counts;
  uint64_t a = 1, b = 1;
  for (uint16_t s = 0; s < 30; ++s) {
    counts[s] = a;
    const uint64_t next = a + b;
    a = b;
    b = next;
  }
  for (size_t max_length : {15, 22}) {
    const CodeMap codes = HuffmanCodes(counts, max_length);
    EXPECT_EQ(codes, huffman_test::literal_huffman_codes(counts, max_length));
    EXPECT_EQ(huffman_test::code_property_violation(codes, max_length), "");
  }
}

TEST(HuffmanCodesFlat, AbsentSymbolsGetLengthZeroAndFewSymbolsGetOneDigit) {
  std::vector<uint64_t> counts(24, 0);
  std::vector<uint8_t> lengths(24, 7);
  std::vector<uint32_t> values(24, 7);
  HuffmanCodesFlat(counts, 15, lengths, values);
  EXPECT_EQ(lengths, std::vector<uint8_t>(24, 0));
  counts[23] = 5;
  counts[4] = 1;
  HuffmanCodesFlat(counts, 15, lengths, values);
  EXPECT_EQ(code_map_from_flat(lengths, values), (CodeMap{{4, "0"}, {23, "1"}}));
  EXPECT_CHECK_FAILS(HuffmanCodesFlat(counts, 33, lengths, values), "Max_code_length <= 32");
}

TEST(CodeString, WritesExactlyLengthDigits) {
  EXPECT_EQ(code_string(0, 0), "");
  EXPECT_EQ(code_string(5, 3), "101");
  EXPECT_EQ(code_string(5, 6), "000101");
  EXPECT_EQ(code_string(0xFFFFFFFFu, 32), std::string(32, '1'));
}

// 0xFFFF marks internal nodes, so the tree walk never records it: from three
// symbols on it takes part in the tree but gets no code (with one or two
// symbols the counts are not looked at and it is coded like any key).
TEST(HuffmanCodes, ReservedSymbolIsNotRecordedByTheTreeWalk) {
  const CountMap counts = {{1, 4}, {2, 1}, {kNoSymbol, 1}};
  const CodeMap codes = HuffmanCodes(counts, 15);
  EXPECT_EQ(codes, huffman_test::literal_huffman_codes(counts, 15));
  EXPECT_EQ(codes.count(kNoSymbol), 0u);
  EXPECT_EQ(codes.size(), 2u);
  EXPECT_EQ(HuffmanCodes({{2, 1}, {kNoSymbol, 1}}, 15), (CodeMap{{2, "0"}, {kNoSymbol, "1"}}));
}

}  // namespace
}  // namespace vrel
