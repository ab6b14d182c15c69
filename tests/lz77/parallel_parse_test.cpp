// The parallel parse against the sequential compressor: the same token
// stream and statistics for every thread count, segment length and overrun,
// on inputs made to keep speculative parses from meeting (zeros and runs
// across segment boundaries, boundaries inside 258-byte matches, a period of
// 259) and on ordinary ones.
#include "lz77/parallel_parse.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "lz77/lz77.h"
#include "lz77_test_support.h"
#include "parallel/thread_count.h"

namespace {

using lz77_test::random_bytes;
using lz77_test::random_text;

struct Input {
  std::string name;
  std::string bytes;
};

std::string repeated(const std::string& unit, size_t size) {
  std::string s;
  while (s.size() < size) s += unit;
  s.resize(size);
  return s;
}

std::vector<Input> inputs() {
  const std::string block = random_bytes(3000, 31);
  std::vector<Input> list = {
      {"empty", ""},
      {"shorter than a segment", "abcabcabcabd"},
      {"zeros", std::string(70000, '\0')},
      // Runs of several lengths whose ends fall on either side of boundaries.
      {"runs across boundaries", random_text(3000, "xy", 32) + std::string(9000, 'r') +
                                     random_text(500, "xyz", 33) + std::string(20000, '\0') +
                                     random_text(4000, "ab", 34) + std::string(5000, 'r')},
      // A block repeated with a shift: 258-byte matches run over every boundary.
      {"long matches", block + repeated(block, 40000)},
      {"period 259", repeated(random_bytes(259, 35), 40000)},
      // Runs long enough to be parsed without the finder, one of them
      // ending the input.
      {"long runs", std::string(300001, '\0') + random_text(2000, "pq", 39) +
                        std::string(200000, 'x') + "y" + std::string(140000, 'z')},
      {"a and b", random_text(40000, "ab", 36)},
      {"random bytes", random_bytes(30000, 37)},
      {"words", lz77_test::word_text(60000, 38)},
  };
  if (const auto alice = lz77_test::read_file(lz77_test::corpus_path("alice29.txt"))) {
    list.push_back({"alice29.txt", alice->substr(0, 60000)});
  }
  return list;
}

struct Parsed {
  std::string tokens;
  int64_t literals = 0;
  int64_t matches = 0;
};

Parsed sequential(const std::string& input) {
  vrel::set_thread_count(1);
  std::ostringstream out;
  const std::string line = vrel::compress(out, input, vrel::kMaxLength, vrel::kMaxOffset);
  Parsed parsed{out.str()};
  std::sscanf(line.c_str(), "c-token: %ld, m-token: %ld", &parsed.literals, &parsed.matches);
  return parsed;
}

// The parses run on every thread given, whatever the input's length (a run
// takes one thread per share of its input).
class ParallelParse : public testing::TestWithParam<unsigned> {
 protected:
  void SetUp() override { vrel::set_parallel_work_minimum(0); }
  void TearDown() override {
    vrel::set_thread_count(1);
    vrel::set_parallel_work_minimum(vrel::kParallelWorkMinimum);
  }
};

TEST_P(ParallelParse, SameTokensAsSequentialParse) {
  const struct {
    uint64_t segment;
    uint64_t overrun;
  } layouts[] = {{1000, 0}, {1000, 300}, {4096, 100}, {4096, 4096}, {65536, 4096}, {262144, 4096}};
  for (const Input& input : inputs()) {
    SCOPED_TRACE(input.name);
    const Parsed expected = sequential(input.bytes);
    vrel::set_thread_count(GetParam());
    for (const auto& layout : layouts) {
      SCOPED_TRACE("segment " + std::to_string(layout.segment) + ", overrun " +
                   std::to_string(layout.overrun));
      std::ostringstream out;
      const vrel::lz77_detail::ItemCounts counts = vrel::lz77_detail::parallel_parse(
          out, reinterpret_cast<const unsigned char*>(input.bytes.data()), input.bytes.size(),
          vrel::kMaxLength, vrel::kMaxOffset, layout.segment, layout.overrun);
      ASSERT_EQ(out.str(), expected.tokens);
      EXPECT_EQ(counts.literals, expected.literals);
      EXPECT_EQ(counts.matches, expected.matches);
    }
  }
}

// Through compress itself, on an input long enough for the parallel parse.
TEST_P(ParallelParse, CompressChoosesItForLongInputs) {
  const std::string input =
      random_text(600000, "abcd", 39) + std::string(600000, '\0') + random_bytes(100000, 40);
  const Parsed expected = sequential(input);
  vrel::set_thread_count(GetParam());
  EXPECT_EQ(vrel::lz77_detail::parallel_parse_pays(input.size(), vrel::kMaxOffset), GetParam() > 1);
  std::ostringstream out;
  const std::string line = vrel::compress(out, input, vrel::kMaxLength, vrel::kMaxOffset);
  EXPECT_EQ(out.str(), expected.tokens);
  EXPECT_EQ(line,
            "c-token: " + std::to_string(expected.literals) +
                ", m-token: " + std::to_string(expected.matches) + ", lz77 information entropy: " +
                std::to_string((9 * expected.literals + 21 * expected.matches) / 8) + " Byte\n");
}

// A run's parse takes threads by the input's length: none beside the
// caller below two shares, however many the run has.
TEST(ParallelParseThreads, FollowTheInputLength) {
  vrel::set_thread_count(16);
  const uint64_t share = vrel::kParallelBytesPerThread;
  EXPECT_FALSE(
      vrel::lz77_detail::parallel_parse_pays(vrel::kParallelWorkMinimum - 1, vrel::kMaxOffset));
  EXPECT_FALSE(vrel::lz77_detail::parallel_parse_pays(2 * share - 1, vrel::kMaxOffset));
  EXPECT_TRUE(vrel::lz77_detail::parallel_parse_pays(
      std::max(2 * share, vrel::lz77_detail::kParallelParseMinimum), vrel::kMaxOffset));
  vrel::set_thread_count(1);
  EXPECT_FALSE(vrel::lz77_detail::parallel_parse_pays(uint64_t{64} << 20, vrel::kMaxOffset));
}

INSTANTIATE_TEST_SUITE_P(Threads, ParallelParse, testing::Values(1u, 2u, 3u, 16u));

}  // namespace
