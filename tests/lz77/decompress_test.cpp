// The decompressor: worked streams, the filler diagnostic, every failed check
// (with the bytes written before it), and a comparison with the byte-by-byte
// ring-buffer decoder on random, partly malformed streams and long outputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "lz77/decompress_pieces.h"
#include "lz77/lz77.h"
#include "lz77_test_support.h"
#include "reference_lz77.h"
#include "support/check_matchers.h"

namespace {

using lz77_test::CoutCapture;
using lz77_test::token_bytes;

// Records a failed check the way the reference decoder does: its condition
// and the place it carries.
void record_failure(lz77_reference::DecodeRun& run, const vrel::CheckFailure& failure) {
  run.failed_condition = failure.condition();
  const vrel::FailurePlace& place = failure.place();
  if (place.token) run.failed_item = static_cast<int64_t>(*place.token);
  if (place.uncompressed) run.failed_at = static_cast<int64_t>(*place.uncompressed);
}

// Runs decompress on a stream and records its output, console text and a
// failed check, like the reference decoder does.
lz77_reference::DecodeRun run_decompress(std::string_view stream, int32_t max_offset) {
  lz77_reference::DecodeRun run;
  CoutCapture capture;
  std::ostringstream out;
  try {
    vrel::decompress(out, stream, max_offset);
  } catch (const vrel::CheckFailure& failure) {
    record_failure(run, failure);
  }
  run.output = out.str();
  run.console = capture.text();
  return run;
}

struct DecodeCase {
  const char* name;
  std::vector<uint16_t> tokens;
  std::string output;
  std::string console;
  std::string failed_condition;
};

TEST(Decompress, WorkedStreams) {
  const std::string z3 = "ZZZ";
  const DecodeCase cases[] = {
      {"end marker alone", {256, 4096}, "", "", ""},
      {"overlapping match", {97, 258, 1, 256, 4096}, "aaaaaa", "", ""},
      {"abcabcabc", {97, 98, 99, 259, 3, 256, 4096}, "abcabcabc", "", ""},
      {"match before any data reads the filler",
       {256, 2, 256, 4096},
       z3,
       "Use uninit data in offset 2, distance = 2, buffer capability = 0",
       ""},
      {"diagnostics run together on one line",
       {'a', 256, 3, 'b', 257, 6, 256, 4096},
       "aZZa"
       "b"
       "ZaZZ",
       "Use uninit data in offset 4, distance = 3, buffer capability = 1"
       "Use uninit data in offset 10, distance = 6, buffer capability = 5",
       ""},
      {"tokens after the end marker are ignored", {'x', 256, 4096, 9999, 0, 1}, "x", "", ""},
      {"no end marker: decoded to the last token", {'x', 'y', 256, 1}, "xyyyy", "", ""},
      {"length token at the end", {'x', 260}, "x", "", "++addr < istr.size()/2"},
      {"symbol above 511", {'x', 512}, "x", "", "token <= 256+MAX_LA_SIZE-MIN_LA_SIZE"},
      {"distance 0", {'x', 'y', 256, 0}, "xy", "", "offset != 0 && offset <= Max_Offset"},
      {"distance beyond the window",
       {'x', 256, 4097},
       "x",
       "",
       "offset != 0 && offset <= Max_Offset"},
  };
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    const lz77_reference::DecodeRun run = run_decompress(token_bytes(c.tokens), 4095);
    EXPECT_EQ(run.output, c.output);
    EXPECT_EQ(run.console, c.console);
    EXPECT_EQ(run.failed_condition, c.failed_condition);
  }
}

TEST(Decompress, StreamArgumentsAreCheckedBeforeAnyOutput) {
  const std::string stream = token_bytes({'a', 'b', 256, 4096});
  std::ostringstream out;
  EXPECT_CHECK_FAILS(vrel::decompress(out, stream + "x", 4095), "istr.size() % 2 == 0");
  EXPECT_CHECK_FAILS(vrel::decompress(out, stream, -1),
                     "Max_Offset <= MAX_SB_SIZE && Max_Offset >= MIN_SB_SIZE");
  EXPECT_CHECK_FAILS(vrel::decompress(out, stream, 32768),
                     "Max_Offset <= MAX_SB_SIZE && Max_Offset >= MIN_SB_SIZE");
  // A window of no bytes cannot hold history; it is refused up front.
  EXPECT_CHECK_FAILS(vrel::decompress(out, token_bytes({256, 1}), 0), "Max_Offset > 0");
  EXPECT_EQ(out.str(), "");
}

TEST(Decompress, FullWindowDistanceCopiesTheOldestByte) {
  std::vector<uint16_t> tokens;
  for (int i = 0; i < 4095; ++i) tokens.push_back(static_cast<uint16_t>('0' + i % 43));
  tokens.insert(tokens.end(), {260, 4095, 256, 4096});
  const std::string output = vrel::decompress_to_string(token_bytes(tokens), 4095);
  ASSERT_EQ(output.size(), 4095u + 7u);
  EXPECT_EQ(output.substr(4095), output.substr(0, 7));
}

// Random streams: mostly valid items with now and then a distance reaching
// into the filler, and sometimes a malformed token at the end.
std::vector<uint16_t> random_stream(std::mt19937& rng, int32_t max_offset, size_t items) {
  std::vector<uint16_t> tokens;
  for (size_t i = 0; i < items; ++i) {
    if (rng() % 2 == 0) {
      tokens.push_back(static_cast<uint16_t>(rng() % 256));
    } else {
      tokens.push_back(static_cast<uint16_t>(256 + rng() % 256));
      const uint32_t short_distance = 1 + rng() % 20;
      const uint32_t any_distance = 1 + rng() % static_cast<uint32_t>(max_offset);
      tokens.push_back(static_cast<uint16_t>(rng() % 3 == 0 ? any_distance : short_distance));
    }
  }
  switch (rng() % 6) {
    case 0:
      tokens.push_back(300);
      break;
    case 1:
      tokens.insert(tokens.end(), {256, 0});
      break;
    case 2:
      tokens.push_back(600);
      break;
    case 3:
      tokens.insert(tokens.end(), {257, static_cast<uint16_t>(max_offset + 2)});
      break;
    default:
      tokens.insert(tokens.end(), {256, static_cast<uint16_t>(max_offset + 1)});
      break;
  }
  return tokens;
}

TEST(DecompressDifferential, RandomStreamsMatchTheRingBufferDecoder) {
  std::mt19937 rng(11);
  for (int32_t max_offset : {1, 2, 5, 16, 17, 300, 4095, 32767}) {
    for (int round = 0; round < 20; ++round) {
      SCOPED_TRACE("Max_Offset " + std::to_string(max_offset) + ", round " + std::to_string(round));
      const std::string stream = token_bytes(random_stream(rng, max_offset, 50 + rng() % 3000));
      const lz77_reference::DecodeRun expected = lz77_reference::decompress(stream, max_offset);
      const lz77_reference::DecodeRun actual = run_decompress(stream, max_offset);
      ASSERT_EQ(actual.failed_condition, expected.failed_condition);
      ASSERT_EQ(actual.failed_item, expected.failed_item);
      ASSERT_EQ(actual.failed_at, expected.failed_at);
      ASSERT_EQ(actual.console, expected.console);
      ASSERT_EQ(actual.output, expected.output);
    }
  }
}

// Literal runs of every length around the group width of the fast loop,
// after a full window of history, each stream closed by one of the malformed
// items or the end marker right after a run.
TEST(DecompressDifferential, LiteralRunsOfEveryLengthMatchTheRingBufferDecoder) {
  std::mt19937 rng(13);
  const std::vector<std::vector<uint16_t>> closings = {{600},       {300},       {256, 0},
                                                       {257, 4097}, {256, 4096}, {'q'}};
  for (size_t run = 0; run <= 36; ++run) {
    for (const std::vector<uint16_t>& closing : closings) {
      SCOPED_TRACE("run " + std::to_string(run) + ", closing token " +
                   std::to_string(closing.front()));
      std::vector<uint16_t> tokens;
      for (int i = 0; i < 5000; ++i) tokens.push_back(static_cast<uint16_t>(rng() % 256));
      for (int item = 0; item < 40; ++item) {
        for (size_t k = 0; k < run; ++k) tokens.push_back(static_cast<uint16_t>(rng() % 256));
        tokens.push_back(static_cast<uint16_t>(256 + rng() % 256));
        tokens.push_back(static_cast<uint16_t>(1 + rng() % (item % 2 ? 4095 : 12)));
      }
      for (size_t k = 0; k < run; ++k) tokens.push_back(static_cast<uint16_t>(rng() % 256));
      tokens.insert(tokens.end(), closing.begin(), closing.end());
      const std::string stream = token_bytes(tokens);
      const lz77_reference::DecodeRun expected = lz77_reference::decompress(stream, 4095);
      const lz77_reference::DecodeRun actual = run_decompress(stream, 4095);
      ASSERT_EQ(actual.failed_condition, expected.failed_condition);
      ASSERT_EQ(actual.failed_item, expected.failed_item);
      ASSERT_EQ(actual.failed_at, expected.failed_at);
      ASSERT_EQ(actual.console, expected.console);
      ASSERT_TRUE(actual.output == expected.output);
    }
  }
}

// A stream cut into pieces at random token boundaries (empty pieces, and
// cuts between a length token and its distance, included) decodes exactly
// like the whole stream.
TEST(DecompressDifferential, PiecesDecodeLikeTheWholeStream) {
  std::mt19937 rng(14);
  for (int round = 0; round < 120; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const int32_t max_offset = round % 3 == 0 ? 16 : 4095;
    const std::string stream = token_bytes(random_stream(rng, max_offset, 100 + rng() % 6000));
    std::vector<size_t> cuts = {0, stream.size()};
    for (unsigned k = rng() % 6; k > 0; --k) cuts.push_back(2 * (rng() % (stream.size() / 2 + 1)));
    std::sort(cuts.begin(), cuts.end());
    std::vector<std::string_view> pieces;
    for (size_t i = 0; i + 1 < cuts.size(); ++i) {
      pieces.push_back(std::string_view(stream).substr(cuts[i], cuts[i + 1] - cuts[i]));
    }
    const lz77_reference::DecodeRun expected = run_decompress(stream, max_offset);
    lz77_reference::DecodeRun actual;
    {
      CoutCapture capture;
      try {
        vrel::decompress_pieces(pieces, max_offset,
                                [&](std::string_view chunk) { actual.output += chunk; });
      } catch (const vrel::CheckFailure& failure) {
        record_failure(actual, failure);
      }
      actual.console = capture.text();
    }
    ASSERT_EQ(actual.failed_condition, expected.failed_condition);
    ASSERT_EQ(actual.failed_item, expected.failed_item);
    ASSERT_EQ(actual.failed_at, expected.failed_at);
    ASSERT_EQ(actual.console, expected.console);
    ASSERT_TRUE(actual.output == expected.output);

    // Fed one piece at a time, each piece in a buffer that is overwritten
    // afterwards, the tokens left over carried to the front of the next.
    lz77_reference::DecodeRun fed;
    std::ostringstream diagnostics;
    const std::function<void(std::string_view)> sink = [&](std::string_view chunk) {
      fed.output += chunk;
    };
    try {
      vrel::PieceDecompressor decoder(max_offset, sink, diagnostics);
      std::string carried;
      for (size_t i = 0; i < pieces.size(); ++i) {
        std::string buffer = carried + std::string(pieces[i]);
        const size_t left = decoder.feed(buffer, i + 1 == pieces.size());
        carried = buffer.substr(buffer.size() - 2 * left);
        std::fill(buffer.begin(), buffer.end(), '\xEE');
      }
    } catch (const vrel::CheckFailure& failure) {
      record_failure(fed, failure);
    }
    ASSERT_EQ(fed.failed_condition, expected.failed_condition);
    ASSERT_EQ(fed.failed_item, expected.failed_item);
    ASSERT_EQ(fed.failed_at, expected.failed_at);
    ASSERT_EQ(diagnostics.str(), expected.console);
    ASSERT_TRUE(fed.output == expected.output);
  }
}

// The decompressor keeps its own copy of the sink: a lambda passed straight
// to the constructor (a temporary std::function gone after that statement)
// is still the sink of every later feed.
TEST(PieceDecompressor, KeepsALambdaPassedDirectly) {
  std::string output;
  std::ostringstream diagnostics;
  vrel::PieceDecompressor decoder(
      4095, [&output](std::string_view chunk) { output += chunk; }, diagnostics);
  const std::string stream = token_bytes({97, 98, 99, 259, 3, 256, 4096});
  EXPECT_EQ(decoder.feed(std::string_view(stream).substr(0, 8), false), 1u);
  EXPECT_EQ(decoder.feed(std::string_view(stream).substr(6), true), 0u);
  EXPECT_EQ(output, "abcabcabc");
  EXPECT_EQ(diagnostics.str(), "");
}

// Several megabytes cross many chunk boundaries; a failure at the very end
// must still leave every byte before it written.
TEST(DecompressDifferential, LongOutputAcrossChunks) {
  std::mt19937 rng(12);
  std::vector<uint16_t> tokens = random_stream(rng, 4095, 40000);
  tokens.resize(tokens.size() - 2);  // drop the closing item, keep the items
  for (int i = 0; i < 12000; ++i)
    tokens.insert(tokens.end(), {511, static_cast<uint16_t>(1 + i % 4095)});
  tokens.push_back(256);  // a length token without its distance
  const std::string stream = token_bytes(tokens);
  const lz77_reference::DecodeRun expected = lz77_reference::decompress(stream, 4095);
  ASSERT_GT(expected.output.size(), 3u << 20);
  const lz77_reference::DecodeRun actual = run_decompress(stream, 4095);
  EXPECT_EQ(actual.failed_condition, "++addr < istr.size()/2");
  EXPECT_EQ(actual.failed_item, expected.failed_item);
  EXPECT_EQ(actual.failed_at, static_cast<int64_t>(expected.output.size()));
  EXPECT_EQ(actual.console, expected.console);
  EXPECT_TRUE(actual.output == expected.output);

  size_t largest_chunk = 0;
  size_t total = 0;
  std::string complete = stream.substr(0, stream.size() - 2) + token_bytes({256, 4096});
  CoutCapture quiet;
  vrel::decompress_chunked(complete, 4095, [&](std::string_view chunk) {
    largest_chunk = std::max(largest_chunk, chunk.size());
    total += chunk.size();
  });
  EXPECT_EQ(total, expected.output.size());
  EXPECT_LE(largest_chunk, size_t{1} << 20);
}

TEST(RoundTrip, CompressThenDecompressRestoresTheInput) {
  const std::vector<std::string> inputs = {"",
                                           "a",
                                           lz77_test::word_text(200000, 21),
                                           lz77_test::random_bytes(100000, 22),
                                           std::string(3 << 20, '\0'),
                                           lz77_test::random_text(300000, "ab", 23)};
  for (const std::string& input : inputs) {
    SCOPED_TRACE(input.size());
    std::ostringstream tokens;
    vrel::compress(tokens, input, vrel::kMaxLength, vrel::kMaxOffset);
    CoutCapture console;
    EXPECT_TRUE(vrel::decompress_to_string(tokens.str(), vrel::kMaxOffset) == input);
    EXPECT_EQ(console.text(), "") << "compressed streams never read the filler";
  }
}

}  // namespace
