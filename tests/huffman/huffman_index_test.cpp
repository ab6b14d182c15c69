// HuffmanIndex: the worked layouts, the fixed sizes of the two block tables,
// and the checks with their diagnostic line.
#include <gtest/gtest.h>

#include <iostream>
#include <sstream>

#include "huffman/huffman.h"
#include "support/check_matchers.h"

namespace vrel {
namespace {

// Spells out padding and all-zero fields in the expected strings.
std::string zeros(size_t n) { return std::string(n, '0'); }
std::string repeat(const std::string& s, size_t n) {
  std::string out;
  for (size_t k = 0; k < n; ++k) out += s;
  return out;
}

// One call of HuffmanIndex with its full result; expected includes padding and filler, so a change
// in either breaks the comparison.
struct IndexCase {
  const char* name;
  CodeMap codes;
  // A max_code_bit of 0 stands for code_bit: the case with 4 and 0 still expects four entries.
  size_t max_data_number, code_bit, max_code_bit;
  std::string expected;
};

class HuffmanIndexExamples : public ::testing::TestWithParam<IndexCase> {};

TEST_P(HuffmanIndexExamples, WriteTheDocumentedLayout) {
  const IndexCase& c = GetParam();
  EXPECT_EQ(HuffmanIndex(c.codes, c.max_data_number, c.code_bit, c.max_code_bit), c.expected);
}

// The first table has one entry per code length: code_bit digits of a right-aligned code value,
// then the position in table1 where that length starts. In ThreeCodes, length 2 gives "010" for
// '10' and "01" because one shorter code precedes it. A length past the longest code gets as many
// ones as its length and position 0, so length 3 reads "111" "00". table1 lists symbols in code
// order, here 2, 0, 1, and repeats the last one in unused slots. Zeros pad each table to a
// multiple of 64 digits: 15 + 49, then 8 + 56.
INSTANTIATE_TEST_SUITE_P(Table, HuffmanIndexExamples,
                         ::testing::Values(
                             // No-code entries only; table1 all '0'.
                             IndexCase{"Empty",
                                       {},
                                       4,
                                       3,
                                       3,
                                       "00100"
                                       "01100"
                                       "11100" +
                                           zeros(49) + zeros(8) + zeros(56)},
                             IndexCase{"ThreeCodes",
                                       {{2, "0"}, {0, "10"}, {1, "11"}},
                                       4,
                                       3,
                                       3,
                                       "00000"
                                       "01001"
                                       "11100" +
                                           zeros(49) +
                                           "10"
                                           "00"
                                           "01"
                                           "01" +
                                           zeros(56)},
                             // Entry 2 holds the prefix '10' of the first longer code.
                             IndexCase{"MissingLength",
                                       {{0, "0"}, {1, "100"}, {2, "101"}, {3, "110"}},
                                       4,
                                       4,
                                       4,
                                       "000000"
                                       "001001"
                                       "010001"
                                       "111100" +
                                           zeros(40) +
                                           "00"
                                           "01"
                                           "10"
                                           "11" +
                                           zeros(56)},
                             IndexCase{"SingleCodeDefaultMaxCodeBit",
                                       {{7, "0"}},
                                       8,
                                       4,
                                       0,
                                       "0000000"
                                       "0011000"
                                       "0111000"
                                       "1111000" +
                                           zeros(36) + repeat("111", 8) + zeros(40)},
                             // One-symbol alphabet: fields of width 0, so only no-code digits.
                             IndexCase{"NoPositionBits",
                                       {{0, "0"}},
                                       1,
                                       2,
                                       2,
                                       "00"
                                       "11" +
                                           zeros(60)}),
                         [](const auto& info) { return std::string(info.param.name); });

// Readers can rely on a constant table size only if it depends on the parameters and not on the
// codes, so maps with none, one, two and five codes must agree.
TEST(HuffmanIndex, BlockTablesHaveFixedSizes) {
  const CodeMap maps[] = {{},
                          {{3, "0"}},
                          {{1, "0"}, {5, "1"}},
                          HuffmanCodes({{0, 1}, {1, 2}, {2, 4}, {3, 8}, {23, 16}}, 15)};
  for (const CodeMap& codes : maps) {
    EXPECT_EQ(HuffmanIndex(codes, kLiteralAlphabet, kLiteralCodeBit, kLiteralMaxCodeBit).size(),
              kLiteralIndexBits);
    EXPECT_EQ(HuffmanIndex(codes, kDistAlphabet, kDistCodeBit, kDistMaxCodeBit).size(),
              kDistIndexBits);
  }
  // A full alphabet leaves no filler slots in table1. The size is 22 * (23 + 9) = 704 plus 512 * 9
  // = 4608 digits, both already multiples of 64.
  CountMap counts;
  for (uint16_t s = 0; s < 512; ++s) counts[s] = 1 + s % 17;
  EXPECT_EQ(HuffmanIndex(HuffmanCodes(counts, 22), 512, 23, 22).size(), kLiteralIndexBits);
}

// Captures what a statement writes to standard output.
class CoutCapture {
 public:
  // rdbuf returns the buffer it replaces, which is kept for the destructor. Captures that overlap
  // must end in reverse order, or std::cout is left on the wrong buffer.
  CoutCapture() : old_(std::cout.rdbuf(buffer_.rdbuf())) {}
  ~CoutCapture() { std::cout.rdbuf(old_); }
  std::string text() const { return buffer_.str(); }

 private:
  // Must stay declared before old_, because members are initialised in declaration order and the
  // initialiser of old_ already uses this stream.
  std::ostringstream buffer_;
  std::streambuf* old_;
};

TEST(HuffmanIndex, CodeLongerThanTheTablePrintsTheLimitAndFails) {
  const std::string long_code = "1" + zeros(22);  // 23 characters, numerically largest
  const CodeMap codes = {{0, "0"}, {1, long_code}};
  std::string printed;
  {
    // Lives in its own block so that std::cout is restored before the second capture below begins.
    CoutCapture capture;
    EXPECT_CHECK_FAILS(HuffmanIndex(codes, 512, 23, 22),
                       "order_codes[size-1].second.size() <= max_code_bit");
    printed = capture.text();
  }
  // The line has to be written before the check throws, since nothing after the failure would run.
  EXPECT_EQ(printed, "max_code_bit = 22;size = 23\n");
  // A single code is not checked.
  CoutCapture capture;
  // The 23-digit code exceeds the limit of 22, yet the table keeps its size and nothing is
  // printed.
  EXPECT_EQ(HuffmanIndex({{1, long_code}}, 512, 23, 22).size(), kLiteralIndexBits);
  EXPECT_EQ(capture.text(), "");
}

// Each rejected call breaks one bound of the combined condition, and the call with 65536 and 32
// sits on the upper bounds and must pass.
TEST(HuffmanIndex, RejectsBadParametersAndTooManyCodes) {
  const char* params =
      "code_bit >= max_code_bit && max_code_bit <= 32 && max_code_bit > 0 && "
      "max_data_number <= 65536 && max_data_number > 0";
  EXPECT_CHECK_FAILS(HuffmanIndex({}, 4, 3, 4), params);
  EXPECT_CHECK_FAILS(HuffmanIndex({}, 4, 33, 33), params);
  // Taking code_bit in place of 0 does not help here, as code_bit is 0 too.
  EXPECT_CHECK_FAILS(HuffmanIndex({}, 4, 0, 0), params);
  EXPECT_CHECK_FAILS(HuffmanIndex({}, 65537, 3, 3), params);
  EXPECT_CHECK_FAILS(HuffmanIndex({}, 0, 3, 3), params);
  // Positions below 65536 need 16 digits. The entries take 32 * 48 = 1536 digits, a multiple of
  // 64, so the sum has no padding term.
  EXPECT_EQ(HuffmanIndex({}, 65536, 32, 32).size(), 32u * (32u + 16u) + 65536u * 16u);
  // The parameters are valid here; three codes cannot fit the two slots of table1.
  EXPECT_CHECK_FAILS(HuffmanIndex({{0, "0"}, {1, "10"}, {2, "11"}}, 2, 3, 3),
                     "size <= max_data_number");
}

}  // namespace
}  // namespace vrel
