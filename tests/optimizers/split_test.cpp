// split_lz77 and get_simple_split: every form of the split value (converted
// as the split file's reader converts it), the length rule and when each
// length's failure is raised, and the streams that are rejected.
#include <gtest/gtest.h>

#include <random>

#include "huffman/huffman.h"
#include "optimizers/block_split.h"
#include "parallel/thread_count.h"
#include "reference.h"
#include "split_value/split_value.h"
#include "support/check_matchers.h"
#include "token_streams.h"

namespace vrel {
namespace {

using nlohmann::json;
using testing::StreamBuilder;

constexpr uint32_t kDefault = 2097152;
constexpr const char* kLengthRule = "length % 4096 == 0 && length <= 512*4096 && length > 0";
constexpr const char* kLengthRange = "length >= 0 && length <= 0xFFFFFFFF";

// n one-token literals followed by the end marker: item k starts at byte 2 k.
std::string literal_stream(size_t n) { return StreamBuilder().literals(n).end_marker().bytes(); }

TEST(SplitLz77, CutsByTheSplitValue) {
  const std::string s10 = literal_stream(10), s8192 = literal_stream(8192),
                    s20000 = literal_stream(20000);
  const struct {
    const std::string* stream;
    json split;
    uint32_t length;
    std::vector<uint64_t> cuts;
  } cases[] = {
      // No split file: one block for a short stream.
      {&s10, json::array(), kDefault, {24}},
      // Items that fill the length exactly leave the end marker a block of its own.
      {&s8192, json(), 4096, {8192, 16384, 16388}},
      {&s20000, json::array({8192, 4096}), kDefault, {16384, 24576, 40004}},
      // Object values in key order: a (4096) before b (8192).
      {&s20000, json{{"b", 8192}, {"a", 4096}}, kDefault, {8192, 24576, 40004}},
      {&s20000, json::object(), 4096, {8192, 16384, 24576, 32768, 40004}},
      // A single value, fractions truncated toward zero.
      {&s20000, json(8192), kDefault, {16384, 40004}},
      {&s20000, json::array({8192.9}), kDefault, {16384, 40004}},
      // Values after the last block are never read.
      {&s10, json::array({4096, "x", 5000}), kDefault, {24}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(split_lz77(*c.stream, split_lengths(c.split), c.length), c.cuts) << c.split.dump();
  }
  // Matches take two tokens; tokens after the end marker belong to no block.
  const std::string matches =
      StreamBuilder().match(3, 1).match(258, 4095).literal(0).end_marker().token(7).bytes();
  EXPECT_EQ(split_lz77(matches, split_lengths(json::array({4096})), kDefault),
            (std::vector<uint64_t>{14}));
  StreamBuilder all_matches;
  for (int i = 0; i < 4096; ++i) all_matches.match(10, 100);
  EXPECT_EQ(split_lz77(all_matches.end_marker().bytes(), {}, 4096),
            (std::vector<uint64_t>{16384, 16388}));
}

// The walk finds the end marker wherever it falls among the tokens it looks
// at together, and ignores whatever follows it (a hand-made token file).
TEST(SplitLz77, EndMarkerEndsTheWalkAtEveryPositionOfAGroup) {
  std::mt19937 rng(5);
  for (size_t items = 0; items < 48; ++items) {
    StreamBuilder stream;
    for (size_t k = 0; k < items; ++k) {
      if (rng() % 3 == 0) {
        stream.match(static_cast<uint16_t>(3 + rng() % 256),
                     static_cast<uint16_t>(1 + rng() % 4095));
      } else {
        stream.literal(static_cast<uint8_t>(rng()));
      }
    }
    const uint64_t marker_end = stream.bytes().size() + 4;
    stream.end_marker();
    for (int k = 0; k < 40; ++k) stream.token(k % 2 ? 300 : 4096);
    EXPECT_EQ(split_lz77(stream.bytes(), {}, kDefault), std::vector<uint64_t>{marker_end})
        << items << " items";
  }
}

TEST(SplitLz77, LengthRuleIsCheckedWhenALengthIsTaken) {
  const std::string empty, s4096 = literal_stream(4096), s100 = literal_stream(100);
  // The first length is checked before any token is read, empty stream included.
  for (const json& first :
       {json(5000), json(0), json(2101248), json(true), json(false), json(4095.9)})
    EXPECT_CHECK_FAILS(split_lz77(empty, split_lengths(first), kDefault), kLengthRule);
  EXPECT_CHECK_FAILS(split_lz77(s100, {}, 100), kLengthRule);
  // The second length is checked at the first cut, although the block after
  // it would hold only the end marker.
  EXPECT_CHECK_FAILS(split_lz77(s4096, split_lengths(json::array({4096, 100})), kDefault),
                     kLengthRule);
  EXPECT_CHECK_FAILS(split_lz77(s4096, split_lengths(json::array({4096})), 100), kLengthRule);
  EXPECT_EQ(split_lz77(empty, split_lengths(json::array({4096})), kDefault),
            std::vector<uint64_t>{});
}

TEST(SplitLz77, LengthsThatDoNotFitIn32BitsAreRejectedNotWrapped) {
  const std::string s = literal_stream(10);
  for (const json& value : {json(-4096), json(uint64_t(1) << 32 | 4096), json(4294971392.0),
                            json(-8192.0), json::array({4096, int64_t(-1)})}) {
    const json split = value.is_array() ? value : json::array({value});
    EXPECT_CHECK_FAILS(split_lz77(literal_stream(5000), split_lengths(split), kDefault),
                       kLengthRange);
  }
  EXPECT_CHECK_FAILS(split_lz77(s, split_lengths(json(int64_t(-4096))), kDefault), kLengthRange);
}

TEST(SplitLz77, NonNumbersRaiseTheLibraryTypeError) {
  const std::string s = literal_stream(5000);
  const struct {
    json split;
    const char* message;
  } cases[] = {
      {json("4096"), "type must be number, but is string"},
      {json::array({"4096"}), "type must be number, but is string"},
      {json::array({4096, json::array({4096})}), "type must be number, but is array"},
      {json::array({json::object()}), "type must be number, but is object"},
      {json::array({nullptr}), "type must be number, but is null"},
  };
  for (const auto& c : cases) {
    try {
      split_lz77(s, split_lengths(c.split), kDefault);
      ADD_FAILURE() << c.split.dump();
    } catch (const json::type_error& error) {
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
    }
  }
}

// The text of the failure that cutting `stream` by `split` raises, its
// condition for a failed check, the library's message for a type error;
// empty when it is cut. One thread and several: the cut and count in one
// walk, and the cut alone before the count.
std::string split_failure(const std::string& stream, const json& split, unsigned threads) {
  set_thread_count(threads);
  set_parallel_work_minimum(0);
  std::string text;
  try {
    get_simple_split(stream, kDefault, split_lengths(split));
  } catch (const CheckFailure& failure) {
    text = failure.condition();
  } catch (const json::type_error& error) {
    text = error.what();
  }
  set_thread_count(1);
  set_parallel_work_minimum(kParallelWorkMinimum);
  return text;
}

// A value fails only when a block starts with it, after every failure of the
// blocks before it and before any of its own block's.
TEST(SplitLz77, EachLengthFailsWhenItsBlockStarts) {
  const std::string s8000 = literal_stream(8000), s9000 = literal_stream(9000),
                    s5000 = literal_stream(5000), s10 = literal_stream(10),
                    no_distance = StreamBuilder().literals(5000).token(300).bytes();
  const std::string string_type =
      "[json.exception.type_error.302] type must be number, but is string";
  const std::string rule = kLengthRule;
  const std::string range = kLengthRange;
  const struct {
    const std::string* stream;
    json split;
    std::string failure;
  } cases[] = {
      // The third block starts after 8192 items: 8000 end in the second.
      {&s8000, json::array({4096, 4096, "x"}), ""},
      {&s9000, json::array({4096, 4096, "x"}), string_type},
      {&s8000, json::array({4096, 4096, -1}), ""},
      {&s9000, json::array({4096, 4096, -1}), range},
      {&s8000, json::array({4096, 4096, 100}), ""},
      {&s9000, json::array({4096, 4096, 100}), rule},
      // The first failing value in the order taken, whatever follows it.
      {&s9000, json::array({4096, 5000, "x"}), rule},
      {&s9000, json::array({4096, -1, 5000}), range},
      {&s9000, json::array({"x", -1}), string_type},
      {&s9000, json::array({nullptr, "x"}),
       "[json.exception.type_error.302] type must be number, but is null"},
      // Object values in key order: "a" first.
      {&s5000, json{{"b", "x"}, {"a", 4096}}, string_type},
      {&s5000, json{{"b", 4096}, {"a", -1}}, range},
      {&s10, json{{"b", "x"}, {"a", 4096}}, ""},
      // The second length is taken at the first cut, before the second
      // block's tokens are walked; the third only after them.
      {&no_distance, json::array({4096, "x"}), string_type},
      {&no_distance, json::array({4096, 4096, "x"}), "++addr < istr.size()/2"},
      {&no_distance, json::array({4096, 4096, 5000}), "++addr < istr.size()/2"},
  };
  for (const auto& c : cases) {
    for (unsigned threads : {1u, 3u}) {
      EXPECT_EQ(split_failure(*c.stream, c.split, threads), c.failure)
          << c.split.dump() << " on " << c.stream->size() / 2 << " tokens, " << threads
          << " threads";
    }
  }
}

// The cuts of split_lz77 on `threads` threads, or the failure it raises
// (its condition or the library's message, and the token it names).
std::string cut_outcome(const std::string& stream, const json& split, uint32_t length,
                        unsigned threads) {
  set_thread_count(threads);
  set_parallel_work_minimum(0);
  std::string text;
  try {
    for (uint64_t cut : split_lz77(stream, split_lengths(split), length))
      text += std::to_string(cut) + ' ';
  } catch (const CheckFailure& failure) {
    text = "failure: " + failure.condition() + " at token " +
           (failure.place().token ? std::to_string(*failure.place().token) : "-");
  } catch (const json::type_error& error) {
    text = error.what();
  }
  set_thread_count(1);
  set_parallel_work_minimum(kParallelWorkMinimum);
  return text;
}

// On several threads a long stream is cut from stretches walked apart,
// each entered just past a token below 256; the cuts and failures are those
// of the walk in order, also where no such token occurs for many stretches
// (matches of distance 256 to 511), after an end marker with more tokens,
// for symbols of 512 or more, and at the stream's end however it ends.
TEST(SplitLz77, CutsTheSameOnEveryThreadCount) {
  const std::string synthetic = testing::synthetic_stream(120000, 7);
  const std::string no_marker = synthetic.substr(0, synthetic.size() - 4);
  StreamBuilder long_pairs;
  for (int k = 0; k < 40000; ++k) long_pairs.match(258, 300);
  long_pairs.literals(5000);
  for (int k = 0; k < 20000; ++k) long_pairs.match(200 + k % 50, 256 + k % 256);
  std::mt19937 rng(11);
  StreamBuilder symbols;
  for (int k = 0; k < 90000; ++k) {
    switch (rng() % 4) {
      case 0:
        symbols.token(static_cast<uint16_t>(512 + rng() % 60000))
            .token(static_cast<uint16_t>(rng()));
        break;
      case 1:
        symbols.match(static_cast<uint16_t>(3 + rng() % 256), static_cast<uint16_t>(rng() % 4097));
        break;
      default:
        symbols.literal(static_cast<uint8_t>(rng()));
    }
  }
  const struct {
    const char* name;
    std::string stream;
    const char* outcome;  // of the walk in order: the start of its text
  } streams[] = {
      {"synthetic", synthetic, ""},
      {"no end marker", no_marker, "failure: stream ends with the end marker"},
      {"trailing length token", no_marker + StreamBuilder().token(300).bytes(),
       "failure: ++addr < istr.size()/2"},
      {"long pairs", StreamBuilder(long_pairs).end_marker().bytes(), ""},
      {"long pairs, trailing length token", StreamBuilder(long_pairs).token(511).bytes(),
       "failure: ++addr < istr.size()/2"},
      {"tokens after the end marker", synthetic + synthetic + no_marker, ""},
      {"symbols of 512 or more", StreamBuilder(symbols).end_marker().bytes(), ""},
      {"end at a stretch boundary", literal_stream(32766), ""},
      {"blocks filled up to the end marker", literal_stream(8192), ""},
      {"no end marker at a stretch boundary", StreamBuilder().literals(32768).bytes(),
       "failure: stream ends with the end marker at token 32768"},
  };
  const struct {
    json split;
    uint32_t length;
  } splits[] = {
      {json(), 4096},
      {json(), kDefault},
      {json::array({8192, 4096, 12288}), 65536},
      {json::array({4096, 8192, "x"}), 4096},
      {json::array({4096, 4096, 4096, 4096, -1}), kDefault},
      {json::array({4096, 100}), 4096},
  };
  for (const auto& s : streams) {
    for (const auto& split : splits) {
      const std::string in_order = cut_outcome(s.stream, split.split, split.length, 1);
      if (split.split.is_null()) {
        EXPECT_EQ(in_order.rfind(s.outcome, 0), 0u) << s.name;
      }
      for (unsigned threads : {2u, 3u, 16u}) {
        EXPECT_EQ(cut_outcome(s.stream, split.split, split.length, threads), in_order)
            << s.name << ", split " << split.split.dump() << ", " << threads << " threads";
      }
    }
  }
  // Streams of random regimes: literals, matches of any distance, tokens of
  // 256 or more only (over several stretches), an end marker or a length
  // token anywhere, and any ending.
  std::mt19937 regimes(23);
  for (int round = 0; round < 24; ++round) {
    StreamBuilder stream;
    while (stream.bytes().size() < 2 * 90000) {
      const uint32_t regime = regimes() % 5;
      const size_t items = 1 + regimes() % (regime == 2 ? 30000 : 3000);
      for (size_t k = 0; k < items; ++k) {
        switch (regime) {
          case 0:
            stream.literal(static_cast<uint8_t>(regimes()));
            break;
          case 1:
            stream.match(static_cast<uint16_t>(3 + regimes() % 256),
                         static_cast<uint16_t>(1 + regimes() % 4095));
            break;
          case 2:
            stream.token(static_cast<uint16_t>(256 + regimes() % 65280));
            break;
          default:
            stream.token(static_cast<uint16_t>(regimes() % 600));
        }
      }
      if (regimes() % 8 == 0) stream.end_marker();
    }
    const uint32_t ending = regimes() % 3;
    if (ending == 0) stream.end_marker();
    if (ending == 1) stream.token(300);
    const json split = json::array({4096, 8192, 4096});
    const std::string in_order = cut_outcome(stream.bytes(), split, 4096, 1);
    EXPECT_EQ(cut_outcome(stream.bytes(), split, 4096, 3), in_order) << "round " << round;
  }
}

TEST(SplitLz77, RejectsMalformedStreams) {
  try {
    split_lz77("", split_lengths(json(5000)), kDefault);
    ADD_FAILURE() << "no failure";
  } catch (const CheckFailure& failure) {
    EXPECT_NE(std::string(failure.what()).find(": split_lz77: Assertion `"), std::string::npos)
        << failure.what();
  }
  EXPECT_CHECK_FAILS(split_lz77("abc", {}, kDefault), "istr.length() % 2 == 0");
  EXPECT_CHECK_FAILS(get_simple_split("abc", kDefault, {}), "istr.length() % 2 == 0");
  // No end marker: the items after the last cut would belong to no block.
  EXPECT_CHECK_FAILS(split_lz77(StreamBuilder().literals(10).bytes(), {}, kDefault),
                     "stream ends with the end marker");
  EXPECT_CHECK_FAILS(split_lz77(StreamBuilder().literals(4096).bytes(), {}, 4096),
                     "stream ends with the end marker");
  // A trailing length token is rejected, not read past.
  EXPECT_CHECK_FAILS(split_lz77(StreamBuilder().literals(3).token(300).bytes(), {}, kDefault),
                     "++addr < istr.size()/2");
  EXPECT_CHECK_FAILS(split_lz77(StreamBuilder().token(256).bytes(), {}, kDefault),
                     "++addr < istr.size()/2");
}

// A stream that either step rejects fails as the cutting and then the
// counting would fail one after the other: the cut's checks come first.
TEST(GetSimpleSplit, MalformedStreamsFailAsTheCutThenTheCountWould) {
  const struct {
    std::string stream;
    json split;
    const char* condition;
  } cases[] = {
      {StreamBuilder().literals(5000).token(600).literals(3).bytes(), json(),
       "stream ends with the end marker"},
      {StreamBuilder().literals(5000).token(600).literal(1).end_marker().bytes(), json(),
       "str[i] < 512"},
      {StreamBuilder().literals(10).match(5, 0).end_marker().bytes(), json(),
       "str[i] != 0 && str[i] <= 4096"},
      {StreamBuilder().literals(10).match(5, 5000).end_marker().bytes(), json(),
       "str[i] != 0 && str[i] <= 4096"},
      {StreamBuilder().literals(9000).end_marker().bytes(), json::array({4096, 100}),
       "length % 4096 == 0 && length <= 512*4096 && length > 0"},
      {StreamBuilder().literals(9000).token(700).end_marker().bytes(), json::array({4096, 100}),
       "length % 4096 == 0 && length <= 512*4096 && length > 0"},
      {StreamBuilder().literals(3).token(300).bytes(), json(), "++addr < istr.size()/2"},
      // A fault of the count in an early block comes after every failure of
      // the cut, however far on that lies.
      {StreamBuilder().literals(10).token(700).literals(9000).end_marker().bytes(),
       json::array({4096, 100}), "length % 4096 == 0 && length <= 512*4096 && length > 0"},
      {StreamBuilder().literals(10).match(5, 0).literals(9000).bytes(), json::array({4096}),
       "stream ends with the end marker"},
      {StreamBuilder().literals(40).token(600).literals(9000).token(300).bytes(),
       json::array({4096}), "++addr < istr.size()/2"},
      // The first fault of the count in stream order, in whichever block.
      {StreamBuilder()
           .literals(5000)
           .match(5, 5000)
           .literals(10)
           .token(600)
           .token(3)
           .end_marker()
           .bytes(),
       json::array({4096}), "str[i] != 0 && str[i] <= 4096"},
      {StreamBuilder().literals(5000).token(600).literals(5000).match(5, 0).end_marker().bytes(),
       json::array({4096}), "str[i] < 512"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.condition);
    EXPECT_CHECK_FAILS(get_simple_split(c.stream, kDefault, split_lengths(c.split)), c.condition);
  }
  // A split value the library cannot convert, for a block after a fault of
  // the count: the library's type error.
  const std::string bad_symbol =
      StreamBuilder().literals(10).token(600).literals(9000).end_marker().bytes();
  EXPECT_THROW(get_simple_split(bad_symbol, kDefault, split_lengths(json::array({4096, "4096"}))),
               nlohmann::json::type_error);
  // Each failure names the step that checks it.
  const struct {
    std::string stream;
    const char* function;
  } steps[] = {
      {bad_symbol, ": HuffmanTable: "},
      {StreamBuilder().literals(10).token(600).literals(9000).bytes(), ": split_lz77: "},
  };
  for (const auto& step : steps) {
    try {
      get_simple_split(step.stream, kDefault, split_lengths(json::array({4096})));
      ADD_FAILURE() << "no failure";
    } catch (const CheckFailure& failure) {
      EXPECT_NE(std::string(failure.what()).find(step.function), std::string::npos)
          << failure.what();
    }
  }
}

TEST(GetSimpleSplit, BlocksCarryTheDefaultLengthAndTheirStretchStatistics) {
  const std::string stream = testing::synthetic_stream(20000, 3);
  const std::vector<uint64_t> cuts =
      split_lz77(stream, split_lengths(json::array({8192, 4096})), kDefault);
  const std::vector<BlockInfo> blocks =
      get_simple_split(stream, kDefault, split_lengths(json::array({8192, 4096})));
  ASSERT_EQ(blocks.size(), 3u);
  uint64_t start = 0;
  for (size_t i = 0; i < blocks.size(); ++i) {
    EXPECT_EQ(blocks[i].end, cuts[i]);
    EXPECT_EQ(blocks[i].length, kDefault);
    const std::string_view stretch = std::string_view(stream).substr(start, cuts[i] - start);
    EXPECT_TRUE(testing::same_info(blocks[i].huffman_info, testing::reference_table(stretch)));
    start = cuts[i];
  }
  uint64_t symbols = 0;
  for (const auto& block : blocks)
    for (const auto& [symbol, count] : block.huffman_info.literal_freq) symbols += count;
  EXPECT_EQ(symbols, 20001u);
  EXPECT_EQ(get_simple_split("", kDefault, {}).size(), 0u);
  EXPECT_CHECK_FAILS(get_simple_split("", kDefault, split_lengths(json(5000))), kLengthRule);
  // A block holding the end marker alone.
  const std::vector<BlockInfo> exact = get_simple_split(literal_stream(4096), 4096, {});
  ASSERT_EQ(exact.size(), 2u);
  EXPECT_EQ(exact[1].huffman_info.origin_size, 0u);
  EXPECT_EQ(exact[1].huffman_info.literal_freq, (CountMap{{256, 1}}));
}

}  // namespace
}  // namespace vrel
