// HuffmanTree and index_codes: the worked trees and their print lines, the
// round trip code map -> table index -> tree on random codes, and rejection
// of damaged or short indexes.
#include <gtest/gtest.h>

#include <iostream>
#include <random>
#include <sstream>

#include "huffman/huffman.h"
#include "huffman/test_support.h"
#include "support/check_matchers.h"

namespace vrel {
namespace {

using huffman_test::CountShape;

// The codes of every leaf of a tree (leaves told by their missing children).
CodeMap tree_codes(const MinHeapNode* node, const std::string& prefix = "") {
  CodeMap codes;
  if (node == nullptr) return codes;
  if (node->left == nullptr && node->right == nullptr) {
    codes[node->symbol] = prefix;
    return codes;
  }
  EXPECT_EQ(node->symbol, kNoSymbol) << "internal node at " << prefix;
  codes.merge(tree_codes(node->left.get(), prefix + '0'));
  codes.merge(tree_codes(node->right.get(), prefix + '1'));
  return codes;
}

std::string printed(const MinHeapNode& root, const std::string& prefix) {
  std::ostringstream buffer;
  std::streambuf* old = std::cout.rdbuf(buffer.rdbuf());
  root.print(prefix);
  std::cout.rdbuf(old);
  return buffer.str();
}

TEST(HuffmanTree, EmptyIndexGivesNull) {
  EXPECT_EQ(HuffmanTree(HuffmanIndex({}, 4, 3, 3), 4, 3, 3), nullptr);
  EXPECT_EQ(HuffmanTree(HuffmanIndex({}, 512, 23, 22), 512, 23, 22), nullptr);
  EXPECT_EQ(HuffmanTree(HuffmanIndex({}, 24, 15, 0), 24, 15, 0), nullptr);
}

TEST(HuffmanTree, ThreeCodesBuildTheDocumentedTreeAndPrintLines) {
  const auto root = HuffmanTree(HuffmanIndex({{2, "0"}, {0, "10"}, {1, "11"}}, 4, 3, 3), 4, 3, 3);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->symbol, kNoSymbol);
  EXPECT_EQ(root->left->symbol, 2);
  EXPECT_EQ(root->right->left->symbol, 0);
  EXPECT_EQ(root->right->right->symbol, 1);
  EXPECT_EQ(root->freq, 0);
  EXPECT_EQ(printed(*root, ""), "2\t:0\n0\t:10\n1\t:11\n");
  EXPECT_EQ(printed(*root->right, "1"), "0\t:10\n1\t:11\n");
}

TEST(HuffmanTree, MissingLengthAndSingleCode) {
  const CodeMap four = {{0, "0"}, {1, "100"}, {2, "101"}, {3, "110"}};
  const auto root = HuffmanTree(HuffmanIndex(four, 4, 4, 4), 4, 4, 4);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(tree_codes(root.get()), four);
  EXPECT_EQ(root->right->right->right, nullptr);  // path 111 leads nowhere

  const auto single = HuffmanTree(HuffmanIndex({{7, "0"}}, 8, 4, 0), 8, 4, 0);
  ASSERT_NE(single, nullptr);
  ASSERT_NE(single->left, nullptr);
  EXPECT_EQ(single->left->symbol, 7);
  EXPECT_EQ(single->left->left, nullptr);
  EXPECT_EQ(single->right, nullptr);
  EXPECT_EQ(printed(*single, ""), "7\t:0\n");
  EXPECT_EQ(index_codes(HuffmanIndex({{7, "0"}}, 8, 4, 0), 8, 4, 0), (CodeMap{{7, "0"}}));
  // A one-symbol alphabet has fields of width 0: position and symbol stay 0.
  EXPECT_EQ(index_codes(HuffmanIndex({{0, "0"}}, 1, 2, 2), 1, 2, 2), (CodeMap{{0, "0"}}));
}

TEST(MinHeapNode, PrintWritesOnlyLeavesLeftToRight) {
  MinHeapNode root;
  root.left = std::make_unique<MinHeapNode>(65, 3);
  root.right = std::make_unique<MinHeapNode>();
  root.right->right = std::make_unique<MinHeapNode>(300, 1);
  EXPECT_EQ(printed(root, "01"), "65\t:010\n300\t:0111\n");
  EXPECT_EQ(printed(*root.left, "0101"), "65\t:0101\n");
}

struct RoundTripCase {
  const char* name;
  size_t alphabet, max_length, code_bit, max_code_bit;
  CountShape shape;
};

class HuffmanTreeRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

// Codes -> table index -> tree gives the same codes back, for the callers'
// parameters and every shape of counts.
TEST_P(HuffmanTreeRoundTrip, RebuildsTheIndexedCodes) {
  const RoundTripCase& c = GetParam();
  std::mt19937_64 rng(0x7ee0000 + c.alphabet * 13 + static_cast<int>(c.shape));
  for (int round = 0; round < 200; ++round) {
    CountMap counts = huffman_test::random_counts(rng, c.alphabet, c.alphabet, c.shape, 2097152);
    if (round % 50 == 0) counts = {{static_cast<uint16_t>(rng() % c.alphabet), 9}};
    if (round % 50 == 1) counts = {{0, 1}, {static_cast<uint16_t>(c.alphabet - 1), 1}};
    const CodeMap codes = HuffmanCodes(counts, c.max_length);
    const std::string index = HuffmanIndex(codes, c.alphabet, c.code_bit, c.max_code_bit);
    ASSERT_EQ(index_codes(index, c.alphabet, c.code_bit, c.max_code_bit), codes) << round;
    const auto root = HuffmanTree(index, c.alphabet, c.code_bit, c.max_code_bit);
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(tree_codes(root.get()), codes) << round;
    CodeMap stored;
    storeCodes(stored, root.get(), "");
    ASSERT_EQ(stored, codes) << round;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, HuffmanTreeRoundTrip,
    ::testing::Values(RoundTripCase{"LiteralSkewed", 512, 22, 23, 22, CountShape::kSkewed},
                      RoundTripCase{"LiteralEqual", 512, 22, 23, 22, CountShape::kEqual},
                      RoundTripCase{"LiteralOnes", 512, 22, 23, 22, CountShape::kOnes},
                      RoundTripCase{"LiteralTwoLevels", 512, 22, 23, 22, CountShape::kTwoLevels},
                      RoundTripCase{"DistanceSkewed", 24, 15, 15, 0, CountShape::kSkewed},
                      RoundTripCase{"DistanceEqual", 24, 15, 15, 0, CountShape::kEqual},
                      RoundTripCase{"DistanceOnes", 24, 15, 15, 0, CountShape::kOnes},
                      RoundTripCase{"DistanceTwoLevels", 24, 15, 15, 0, CountShape::kTwoLevels}),
    [](const auto& info) { return std::string(info.param.name); });

// A distance index whose 5-digit position fields reach 31 although the
// alphabet has 24 symbols must be rejected, never used as a position.
TEST(HuffmanTree, RejectsPositionFieldsBeyondTheAlphabet) {
  const CodeMap codes = HuffmanCodes({{0, 5}, {1, 3}, {2, 2}, {3, 1}}, 15);
  const std::string good = HuffmanIndex(codes, 24, 15, 0);
  constexpr size_t kEntryWidth = 15 + 5;
  for (size_t j : {1, 2, 4, 15}) {
    for (const char* field : {"11000", "11111"}) {  // 24 and 31
      std::string damaged = good;
      damaged.replace((j - 1) * kEntryWidth + 15, 5, field);
      SCOPED_TRACE(std::string("entry ") + std::to_string(j) + " position " + field);
      EXPECT_CHECK_FAILS(HuffmanTree(damaged, 24, 15, 0), "p < max_data_number");
      EXPECT_CHECK_FAILS(index_codes(damaged, 24, 15, 0), "p < max_data_number");
    }
  }
  // Position 23 is inside the alphabet: accepted.
  std::string edge = good;
  edge.replace(15, 5, "10111");
  EXPECT_NO_THROW(HuffmanTree(edge, 24, 15, 0));
}

TEST(HuffmanTree, RejectsShortViewsAndBadParameters) {
  const std::string index = HuffmanIndex({{2, "0"}, {0, "10"}, {1, "11"}}, 24, 15, 0);
  // table1 ends at 320 + 24 * 5 = 440; the padding after it is not needed.
  EXPECT_NE(HuffmanTree(std::string_view(index).substr(0, 440), 24, 15, 0), nullptr);
  EXPECT_CHECK_FAILS(HuffmanTree(std::string_view(index).substr(0, 439), 24, 15, 0),
                     "index.size() >= T + max_data_number * max_data_bit");
  EXPECT_CHECK_FAILS(HuffmanTree("", 512, 23, 22),
                     "index.size() >= T + max_data_number * max_data_bit");
  EXPECT_CHECK_FAILS(HuffmanTree(index, 24, 15, 16),
                     "code_bit >= max_code_bit && max_code_bit <= 32 && max_code_bit > 0 && "
                     "max_data_number <= 65536 && max_data_number > 0");
}

// Characters other than '0'/'1' end a field early: a position field that
// starts with one keeps the previous position, a symbol field after the first
// ends table1.
TEST(HuffmanTree, NonDigitCharactersEndAField) {
  std::string index = HuffmanIndex({{2, "0"}, {0, "10"}, {1, "11"}}, 4, 3, 3);
  std::string cut = index;
  cut[64 + 2] = 'x';  // table1 entry 1 unreadable: only symbol 2 remains
  EXPECT_EQ(index_codes(cut, 4, 3, 3), (CodeMap{{2, "0"}}));
}

}  // namespace
}  // namespace vrel
