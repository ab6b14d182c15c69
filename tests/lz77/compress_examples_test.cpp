// The compressor on hand-worked inputs: exact token streams, the statistics
// line, the argument checks, and the match finder's contract on its own.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "lz77/lz77.h"
#include "lz77_test_support.h"
#include "reference_lz77.h"
#include "support/check_matchers.h"

namespace {

using lz77_test::token_bytes;
using lz77_test::tokens_of;

// There is no length limit here because the test passes 258 for every case; max_offset also
// decides the last expected token.
struct CompressCase {
  const char* name;
  std::string input;
  int32_t max_offset;
  std::vector<uint16_t> tokens;
  std::string statistics;
};

// Values below 256 are literals; a match of L bytes is L + 253 followed by its distance, and the
// stream closes with 256 and max_offset + 1. So 300 equal bytes give one literal, 511 for 258
// bytes and 294 for the other 41. The expected byte counts fit 9 bits per literal and 21 per
// match, divided by 8 and rounded down: 3 literals and 1 match make 48 bits, or 6 bytes.
std::vector<CompressCase> compress_cases() {
  return {
      {"abcabcabc",
       "abcabcabc",
       4095,
       {97, 98, 99, 259, 3, 256, 4096},
       "c-token: 3, m-token: 1, lz77 information entropy: 6 Byte\n"},
      {"empty",
       "",
       4095,
       {256, 4096},
       "c-token: 0, m-token: 0, lz77 information entropy: 0 Byte\n"},
      {"aaa: no two-byte match",
       "aaa",
       4095,
       {97, 97, 97, 256, 4096},
       "c-token: 3, m-token: 0, lz77 information entropy: 3 Byte\n"},
      {"aaaa: match token 256 told apart by distance",
       "aaaa",
       4095,
       {97, 256, 1, 256, 4096},
       "c-token: 1, m-token: 1, lz77 information entropy: 3 Byte\n"},
      {"300 equal bytes",
       std::string(300, 'a'),
       4095,
       {97, 511, 1, 294, 1, 256, 4096},
       "c-token: 1, m-token: 2, lz77 information entropy: 6 Byte\n"},
      {"literal zero byte",
       std::string(1, '\0'),
       4095,
       {0, 256, 4096},
       "c-token: 1, m-token: 0, lz77 information entropy: 1 Byte\n"},
      // At position 7 "abc" repeats at distances 3 and 7, each for 3 bytes.
      {"equal lengths at distances 3 and 7",
       "abcQabcabcZ",
       4095,
       {'a', 'b', 'c', 'Q', 256, 4, 256, 3, 'Z', 256, 4096},
       "c-token: 5, m-token: 2, lz77 information entropy: 10 Byte\n"},
      {"last two bytes cannot match",
       "abab",
       4095,
       {'a', 'b', 'a', 'b', 256, 4096},
       "c-token: 4, m-token: 0, lz77 information entropy: 4 Byte\n"},
      {"window of no bytes",
       "abcabcabc",
       0,
       {'a', 'b', 'c', 'a', 'b', 'c', 'a', 'b', 'c', 256, 1},
       "c-token: 9, m-token: 0, lz77 information entropy: 10 Byte\n"},
  };
}

TEST(Compress, WorkedExamples) {
  for (const CompressCase& c : compress_cases()) {
    SCOPED_TRACE(c.name);
    std::ostringstream out;
    // The tokens go to the stream while the statistics line is the return value, so the two are
    // checked apart.
    const std::string statistics = vrel::compress(out, c.input, 258, c.max_offset);
    EXPECT_EQ(out.str(), token_bytes(c.tokens));
    EXPECT_EQ(statistics, c.statistics);
  }
}

TEST(Compress, AbcabcabcIsTheDocumentedFourteenBytes) {
  std::ostringstream out;
  vrel::compress(out, "abcabcabc", vrel::kMaxLength, vrel::kMaxOffset);
  // The explicit size is needed because the bytes contain zeros, at which a plain C string would
  // end. Seven tokens of two bytes, low byte first: 03 01 is 259 and 00 10 is 4096.
  const std::string expected("\x61\x00\x62\x00\x63\x00\x03\x01\x03\x00\x00\x01\x00\x10", 14);
  EXPECT_EQ(out.str(), expected);
}

TEST(Compress, RepeatJustOutsideTheWindowIsNotFound) {
  // The first 40 bytes come back exactly 4096 bytes later.
  std::string input = lz77_test::random_bytes(4096, 7);
  input += input.substr(0, 40);
  auto last_item_distance = [&](int32_t max_offset) {
    std::ostringstream out;
    vrel::compress(out, input, 258, max_offset);
    const std::vector<uint16_t> tokens = tokens_of(out.str());
    // The last two tokens are the end marker, so the third from the end is the distance of the
    // closing match, if the stream ends with one.
    return tokens[tokens.size() - 3];
  };
  EXPECT_EQ(last_item_distance(4096), 4096);
  std::ostringstream out;
  // Each repeated byte lies 4096 back, one more than this window reaches.
  vrel::compress(out, input, 258, 4095);
  for (uint16_t t : tokens_of(out.str())) EXPECT_NE(t, 294) << "a 40-byte match was found";
  // Random bytes may still hold short chance matches, so the whole stream is compared with the
  // reference rather than expected to be all literals.
  EXPECT_EQ(tokens_of(out.str()), lz77_reference::compress_tokens(input, 258, 4095));
}

TEST(Compress, ArgumentsOutOfRangeFailBeforeAnyOutput) {
  struct Bad {
    int32_t max_length;
    int32_t max_offset;
    const char* condition;
  };
  // Each row puts one argument just outside its range, 3 to 258 or 0 to 32767, and keeps the other
  // valid, so only one condition can fail.
  const Bad cases[] = {
      {2, 4095, "Max_Length <= MAX_LA_SIZE && Max_Length >= MIN_LA_SIZE"},
      {259, 4095, "Max_Length <= MAX_LA_SIZE && Max_Length >= MIN_LA_SIZE"},
      {258, -1, "Max_Offset <= MAX_SB_SIZE && Max_Offset >= MIN_SB_SIZE"},
      {258, 32768, "Max_Offset <= MAX_SB_SIZE && Max_Offset >= MIN_SB_SIZE"},
  };
  for (const Bad& c : cases) {
    SCOPED_TRACE(c.condition);
    std::ostringstream out;
    EXPECT_CHECK_FAILS(vrel::compress(out, "abcabc", c.max_length, c.max_offset), c.condition);
    EXPECT_EQ(out.str(), "");
  }
}

TEST(BestLengthOffset, ContractCases) {
  struct Case {
    const char* name;
    std::string data;
    size_t position;
    int32_t history;
    int32_t max_length;
    int32_t length;
    uint16_t offset;
  };
  // A result of length 1 with offset 0 means a literal. In the last case distance 4 matches only
  // "abc" before Y differs from d, while distance 9 matches all of "abcd", so the longer match
  // wins.
  const Case cases[] = {
      {"no history", "aaaa", 0, 0, 258, 1, 0},
      {"overlapping run", "aaaa", 1, 1, 258, 3, 1},
      {"two bytes are a literal", "abab", 2, 2, 258, 1, 0},
      {"capped at the remaining bytes", "abcabc", 3, 3, 258, 3, 3},
      {"capped at Max_Length", std::string(20, 'x'), 1, 1, 5, 5, 1},
      {"nearest of equal lengths", "abcQabcabcZ", 7, 7, 258, 3, 3},
      {"history limits the reach", "abcQabcabcZ", 7, 2, 258, 1, 0},
      {"longer beats nearer", "abcdXabcYabcd", 9, 9, 258, 4, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // No case expects 99, so the literal cases pass only if the call itself stores 0.
    uint16_t offset = 99;
    // The search looks back from p into the same string, so a case's history must not exceed its
    // position.
    const auto* p = reinterpret_cast<const unsigned char*>(c.data.data()) + c.position;
    EXPECT_EQ(
        vrel::best_length_offset(offset, p, c.data.size() - c.position, c.history, c.max_length),
        c.length);
    EXPECT_EQ(offset, c.offset);
  }
}

}  // namespace
