// HuffmanTable, both forms: the documented statistics of small stretches, the
// payload rounding, the checks, and agreement with the literal token walk on
// random stretches of varied streams.
#include "optimizers/huffman_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>

#include "huffman/huffman.h"
#include "optimizers/best_split.h"
#include "optimizers/block_split.h"
#include "reference.h"
#include "support/check_matchers.h"
#include "token_streams.h"

namespace vrel {
namespace {

using testing::StreamBuilder;

TEST(HuffmanTable, LiteralsOnlyHaveNoDistanceStatistics) {
  const HuffmanInfo info = HuffmanTable(StreamBuilder().literals(3, 'a').literal('b').bytes());
  EXPECT_EQ(info.origin_size, 4u);
  EXPECT_EQ(info.literal_freq, (CountMap{{'a', 3}, {'b', 1}}));
  EXPECT_EQ(info.literal_codes, (CodeMap{{'a', "0"}, {'b', "1"}}));
  EXPECT_TRUE(info.dist_freq.empty());
  EXPECT_TRUE(info.dist_codes.empty());
  EXPECT_EQ(info.payload_size, 8u);
}

TEST(HuffmanTable, EndMarkerAndShortMatch) {
  // End marker: symbol 256 and distance code 23, ten extra bits, no bytes.
  const HuffmanInfo marker = HuffmanTable(StreamBuilder().end_marker().bytes());
  EXPECT_EQ(marker.origin_size, 0u);
  EXPECT_EQ(marker.literal_freq, (CountMap{{256, 1}}));
  EXPECT_EQ(marker.dist_freq, (CountMap{{23, 1}}));
  EXPECT_EQ(marker.literal_codes, (CodeMap{{256, "0"}}));
  EXPECT_EQ(marker.dist_codes, (CodeMap{{23, "0"}}));
  EXPECT_EQ(marker.payload_size, 8u);  // 1 + 1 + 10 bits

  // Tokens 256, 1: a 3-byte match at distance 1, no extra bits.
  const HuffmanInfo match = HuffmanTable(StreamBuilder().token(256).token(1).bytes());
  EXPECT_EQ(match.origin_size, 3u);
  EXPECT_EQ(match.literal_freq, (CountMap{{256, 1}}));
  EXPECT_EQ(match.dist_freq, (CountMap{{0, 1}}));
  EXPECT_EQ(match.payload_size, 8u);

  // Whatever follows the end marker is neither counted nor checked.
  const HuffmanInfo tail =
      HuffmanTable(StreamBuilder().literal('x').end_marker().token(999).bytes());
  EXPECT_EQ(tail.literal_freq, (CountMap{{'x', 1}, {256, 1}}));
  EXPECT_EQ(tail.origin_size, 1u);
}

TEST(HuffmanTable, PayloadIsPaddedToWholeWords) {
  // One literal symbol: a one-bit code, so n literals cost n bits.
  EXPECT_EQ(HuffmanTable("").payload_size, 0u);
  for (size_t bits = 1; bits <= 64; ++bits)
    EXPECT_EQ(HuffmanTable(StreamBuilder().literals(bits).bytes()).payload_size, 8u) << bits;
  EXPECT_EQ(HuffmanTable(StreamBuilder().literals(65).bytes()).payload_size, 16u);
  EXPECT_EQ(HuffmanTable(StreamBuilder().literals(128).bytes()).payload_size, 16u);
  EXPECT_EQ(HuffmanTable(StreamBuilder().literals(129).bytes()).payload_size, 24u);
}

TEST(HuffmanTable, RejectsMalformedStretches) {
  const HuffmanInfo none;
  EXPECT_CHECK_FAILS(HuffmanTable("abc"), "istr.length() % 2 == 0");
  EXPECT_CHECK_FAILS(HuffmanTable("abc", none, none), "istr.length() % 2 == 0");
  EXPECT_CHECK_FAILS(HuffmanTable(StreamBuilder().literal('a').token(512).bytes()), "str[i] < 512");
  EXPECT_CHECK_FAILS(HuffmanTable(StreamBuilder().token(300).token(0).bytes()),
                     "str[i] != 0 && str[i] <= 4096");
  EXPECT_CHECK_FAILS(HuffmanTable(StreamBuilder().token(300).token(4097).bytes()),
                     "str[i] != 0 && str[i] <= 4096");
  // A length token without its distance is rejected, never read past.
  EXPECT_CHECK_FAILS(HuffmanTable(StreamBuilder().literal('a').token(256).bytes()),
                     "++addr < istr.size()/2");
}

TEST(HuffmanTable, CombiningKeepsEveryKeyOfHandMadeRecords) {
  // A symbol listed with count 0 is a member of the alphabet and gets a code.
  HuffmanInfo a, b;
  a.literal_freq = {{5, 0}, {6, 3}};
  b.literal_freq = {{6, 1}};
  const std::string tokens = StreamBuilder().literals(4, 6).bytes();
  const HuffmanInfo combined = HuffmanTable(tokens, a, b);
  EXPECT_EQ(combined.literal_freq, (CountMap{{5, 0}, {6, 4}}));
  EXPECT_EQ(combined.literal_codes, (CodeMap{{5, "0"}, {6, "1"}}));
  EXPECT_TRUE(testing::same_info(combined, testing::reference_table(tokens, a, b)));
}

TEST(HuffmanTable, FailureMessagesNameTheStatisticsStep) {
  const std::string bad = StreamBuilder().literal('a').token(700).token(3).end_marker().bytes();
  for (const auto& run : {std::function<void()>([&] { HuffmanTable(bad); }),
                          std::function<void()>([&] { get_best_split(bad); }),
                          std::function<void()>([&] { get_simple_split(bad, 4096, {}); })}) {
    try {
      run();
      ADD_FAILURE() << "no failure";
    } catch (const CheckFailure& failure) {
      EXPECT_NE(
          std::string(failure.what()).find(": HuffmanTable: Assertion `str[i] < 512' failed."),
          std::string::npos)
          << failure.what();
    }
  }
}

// What the counting walk does with one item placed at every position of the
// first groups of a stretch, after a prefix of literals and matches: each
// fault fails with its own condition wherever it lies (inside a group, on a
// group's last token with its distance in the next group, or in the item by
// item tail), the end marker ends the walk before anything after it, and
// get_simple_split reports the same failure from the same step.
TEST(HuffmanTable, FaultsAtEveryPositionOfAGroup) {
  const struct {
    std::vector<uint16_t> item;
    const char* condition;  // nullptr: no failure
  } cases[] = {
      {{600, 3}, "str[i] < 512"},
      {{300, 0}, "str[i] != 0 && str[i] <= 4096"},
      {{300, 4097}, "str[i] != 0 && str[i] <= 4096"},
      {{256, 4096, 900, 0}, nullptr},
  };
  std::mt19937 rng(3);
  for (size_t position = 0; position < 40; ++position) {
    StreamBuilder prefix;
    for (size_t k = 0; k < position;) {
      if (rng() % 4 == 0 && k + 2 <= position) {
        prefix.match(static_cast<uint16_t>(3 + rng() % 256),
                     static_cast<uint16_t>(1 + rng() % 4095));
        k += 2;
      } else {
        prefix.literal(static_cast<uint8_t>(rng()));
        ++k;
      }
    }
    for (const auto& c : cases) {
      SCOPED_TRACE("position " + std::to_string(position) + ", token " + std::to_string(c.item[0]));
      StreamBuilder stream = prefix;
      for (uint16_t token : c.item) stream.token(token);
      // Enough tokens after the item for a whole group to follow it.
      const std::string closed = StreamBuilder(stream).literals(20).end_marker().bytes();
      const std::string bare = StreamBuilder(prefix).token(c.item[0]).bytes();
      if (c.condition == nullptr) {
        const HuffmanInfo info = HuffmanTable(closed);
        EXPECT_TRUE(testing::same_info(info, testing::reference_table(closed)));
        EXPECT_TRUE(
            testing::same_info(get_simple_split(closed, 4096, {}).at(0).huffman_info, info));
      } else {
        EXPECT_CHECK_FAILS(HuffmanTable(closed), c.condition);
        EXPECT_CHECK_FAILS(get_simple_split(closed, 4096, {}), c.condition);
      }
      // The item's first token as the stretch's last token.
      const char* const bare_condition =
          c.item[0] >= 512 ? "str[i] < 512" : "++addr < istr.size()/2";
      EXPECT_CHECK_FAILS(HuffmanTable(bare), bare_condition);
    }
  }
}

// Byte offsets of the items of a stream, and its length.
std::vector<size_t> item_starts(const std::string& stream) {
  std::vector<size_t> starts;
  const std::vector<uint16_t> tokens = testing::tokens_of(stream);
  for (size_t i = 0; i < tokens.size(); i += tokens[i] < 256 ? 1 : 2) starts.push_back(2 * i);
  starts.push_back(stream.size());
  return starts;
}

TEST(HuffmanTable, BothFormsAgreeWithTheTokenWalkOnRandomStretches) {
  std::mt19937 rng(7);
  for (uint32_t seed = 1; seed <= 4; ++seed) {
    const std::string stream = testing::synthetic_stream(60000, seed, 200, 6000);
    const std::string_view view(stream);
    const std::vector<size_t> starts = item_starts(stream);
    const size_t items = starts.size() - 1;  // the end marker is the last item
    for (int round = 0; round < 40; ++round) {
      // Adjacent stretches [s, m) and [m, e); the first never holds the end marker.
      std::uniform_int_distribution<size_t> pick(0, items - 1);
      size_t cut[3] = {pick(rng), pick(rng), pick(rng)};
      std::sort(cut, cut + 3);
      const size_t s = starts[cut[0]], m = starts[cut[1]];
      const size_t e = round % 4 == 0 ? stream.size() : starts[cut[2]];
      const HuffmanInfo a = HuffmanTable(view.substr(s, m - s));
      const HuffmanInfo b = HuffmanTable(view.substr(m, e - m));
      ASSERT_TRUE(testing::same_info(a, testing::reference_table(view.substr(s, m - s))));
      ASSERT_TRUE(testing::same_info(b, testing::reference_table(view.substr(m, e - m))));
      const std::string_view both = view.substr(s, e - s);
      const HuffmanInfo combined = HuffmanTable(both, a, b);
      ASSERT_TRUE(testing::same_info(combined, testing::reference_table(both, a, b)));
      ASSERT_TRUE(testing::same_info(combined, HuffmanTable(both)));
      // Arguments are left as they were.
      ASSERT_TRUE(testing::same_info(a, testing::reference_table(view.substr(s, m - s))));
    }
  }
}

}  // namespace
}  // namespace vrel
