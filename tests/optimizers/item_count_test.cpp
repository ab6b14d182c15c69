// The counting walk by whole stretches against the walk item by item (its
// reference): the same counts and sizes on valid streams of every shape the
// stretch arithmetic or the end marker's handling could get wrong, and,
// wherever the item walk fails, the stretches declining with the counts
// untouched, so that HuffmanTable fails as the walk does, at the same token.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "lz77/token_stretch.h"
#include "optimizers/block_stats.h"
#include "support/check_matchers.h"
#include "token_streams.h"

namespace vrel {
namespace {

using testing::StreamBuilder;

// Valid items with runs of tokens of 256 or more (matches back to back,
// distances of 256 and more, the longest length) and literals of every value.
StreamBuilder mixed_items(size_t items, uint32_t seed) {
  std::mt19937 rng(seed);
  StreamBuilder stream;
  for (size_t i = 0; i < items; ++i) {
    switch (rng() % 5) {
      case 0:
      case 1:
        stream.literal(static_cast<uint8_t>(rng()));
        break;
      case 2:
        stream.match(static_cast<uint16_t>(3 + rng() % 256),
                     static_cast<uint16_t>(1 + rng() % 255));
        break;
      case 3:
        stream.match(258, static_cast<uint16_t>(256 + rng() % 3840));
        break;
      default:
        for (int k = 0; k < 3; ++k) stream.match(3, 4095);
        break;
    }
  }
  return stream;
}

template <class Count>
void expect_same_counts(const std::string& tokens) {
  FlatCounts<Count> counted;
  ASSERT_TRUE(count_items_fast(tokens, counted).has_value());  // long and valid: not declined
  FlatCounts<Count> fast, items;
  const uint32_t fast_origin = HuffmanTable(tokens, fast);
  const uint32_t items_origin = HuffmanTable(tokens, items, /*whole_stretches=*/false);
  EXPECT_EQ(fast_origin, items_origin);
  EXPECT_EQ(fast.literal, items.literal);
  EXPECT_EQ(fast.dist, items.dist);
}

TEST(CountItemsFast, SameCountsAsTheItemWalk) {
  struct Case {
    std::string name;
    std::string tokens;
  };
  std::vector<Case> cases = {
      {"synthetic", testing::synthetic_stream(40000, 3)},
      {"mixed", mixed_items(6000, 4).end_marker().bytes()},
      {"literals only", StreamBuilder().literals(5000, 'x').end_marker().bytes()},
      {"no end marker", mixed_items(4000, 5).literal('q').bytes()},
      {"end marker shorter than a match",
       [] {
         StreamBuilder s = mixed_items(3000, 6);
         return s.match(40, 4096).bytes();  // any length with the distance 4096 ends the walk
       }()},
  };
  // The end marker at every place of a stretch (its distance also as the
  // first token of the next one), then tokens that must not be counted nor
  // checked.
  for (size_t extra = 0; extra < 2 * kStretchTokens; ++extra) {
    StreamBuilder s = mixed_items(1000, 7);
    while (s.bytes().size() / 2 < 2100 + extra) s.literal('q');
    StreamBuilder valid_after = s;
    valid_after.end_marker().literals(70, 'r').match(5, 3);
    cases.push_back(
        {"end marker, items after it, after " + std::to_string(2100 + extra), valid_after.bytes()});
    s.end_marker().token(900).token(0).token(65535).token(256).token(4096);
    for (int k = 0; k < 100; ++k) s.token(static_cast<uint16_t>(k * 977));
    cases.push_back(
        {"end marker, faults after it, after " + std::to_string(2100 + extra), s.bytes()});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_same_counts<uint32_t>(c.tokens);
    expect_same_counts<uint64_t>(c.tokens);
  }
}

TEST(CountItemsFast, DeclinesWhereTheItemWalkFails) {
  const struct {
    const char* name;
    StreamBuilder item;
    const char* condition;
  } faults[] = {
      {"length token 512", StreamBuilder().token(512).token(1), "str[i] < 512"},
      {"length token 65535", StreamBuilder().token(65535).token(1), "str[i] < 512"},
      {"distance 0", StreamBuilder().token(257).token(0), "str[i] != 0 && str[i] <= 4096"},
      {"distance 4097", StreamBuilder().token(257).token(4097), "str[i] != 0 && str[i] <= 4096"},
      {"distance 65535", StreamBuilder().token(300).token(65535), "str[i] != 0 && str[i] <= 4096"},
      {"length token last", StreamBuilder().token(257), "++addr < istr.size()/2"},
  };
  for (size_t shift = 0; shift < kStretchTokens + 2; ++shift) {
    StreamBuilder prefix = mixed_items(1000, 8);
    prefix.literals(shift + 700, 'b');
    for (const auto& f : faults) {
      SCOPED_TRACE(std::string(f.name) + " after " + std::to_string(shift));
      std::string tokens = prefix.bytes() + f.item.bytes();
      if (std::string(f.name) != "length token last") {
        tokens += StreamBuilder().literals(70).end_marker().bytes();
      }
      FlatCounts<uint64_t> counts;
      counts.literal[5] = 11;
      EXPECT_FALSE(count_items_fast(tokens, counts).has_value());
      FlatCounts<uint64_t> untouched;
      untouched.literal[5] = 11;
      EXPECT_EQ(counts.literal, untouched.literal);
      EXPECT_EQ(counts.dist, untouched.dist);
      // HuffmanTable fails as the walk does, naming the same token.
      std::optional<uint64_t> fast_token, walk_token;
      try {
        FlatCounts<uint64_t> c;
        HuffmanTable(tokens, c);
        ADD_FAILURE() << "no failure";
      } catch (const CheckFailure& failure) {
        EXPECT_EQ(failure.condition(), std::string(f.condition));
        fast_token = failure.place().token;
      }
      try {
        FlatCounts<uint64_t> c;
        HuffmanTable(tokens, c, /*whole_stretches=*/false);
      } catch (const CheckFailure& failure) {
        walk_token = failure.place().token;
      }
      EXPECT_EQ(fast_token, walk_token);
    }
  }
}

}  // namespace
}  // namespace vrel
