// The compressor against the literal exhaustive-scan compressor: whole token
// streams must be identical on inputs that stress the match finder (runs,
// periods, ties, the window's edge, strings cut by the end of the input,
// small windows and lengths), and every stream must decode to its input.
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "lz77/lz77.h"
#include "lz77/match_chains.h"
#include "lz77_test_support.h"
#include "reference_lz77.h"

namespace {

using lz77_test::random_bytes;
using lz77_test::random_text;
using lz77_test::tokens_of;

struct Input {
  std::string name;
  std::string bytes;
};

// Runs of 1 to max_run equal bytes from a small alphabet, each followed by a
// few other bytes: strings that start with runs of every length meet.
std::string random_runs(size_t size, uint32_t max_run, uint32_t seed) {
  std::mt19937 rng(seed);
  std::string s;
  while (s.size() < size) {
    s.append(1 + rng() % max_run, static_cast<char>('a' + rng() % 3));
    for (uint32_t i = rng() % 4; i > 0; --i) s += static_cast<char>('a' + rng() % 4);
  }
  s.resize(size);
  return s;
}

std::vector<Input> varied_inputs() {
  std::vector<Input> inputs = {
      {"empty", ""},
      {"one byte", "x"},
      {"two bytes", "xx"},
      {"three bytes", "xxx"},
      {"run of 10000 zeros", std::string(10000, '\0')},
      {"run then another byte", std::string(700, 'q') + "r" + std::string(300, 'q')},
      {"random bytes", random_bytes(20000, 1)},
      {"random two letters", random_text(30000, "ab", 2)},
      {"random four letters", random_text(30000, "acgt", 3)},
      {"words", lz77_test::word_text(30000, 4)},
      {"short runs", random_runs(30000, 12, 5)},
      {"long runs", random_runs(40000, 300, 6)},
  };
  for (int period : {2, 3, 7, 31, 258, 259, 1000}) {
    const std::string unit = random_bytes(static_cast<size_t>(period), 100 + period);
    std::string s;
    while (s.size() < 12000) s += unit;
    inputs.push_back({"period " + std::to_string(period), s});
  }
  // A block repeated at distances around the window's size.
  for (int distance : {4094, 4095, 4096}) {
    std::string s = random_bytes(9000, 200 + distance);
    for (int i = 0; i < 600; ++i) s[static_cast<size_t>(distance + i)] = s[static_cast<size_t>(i)];
    inputs.push_back({"repeat at distance " + std::to_string(distance), s});
  }
  // The same 12-byte string at several distances, each followed by a
  // different byte, so equally long candidates compete.
  {
    const std::string word = "tie-breaker!";
    std::string s;
    for (int i = 0; i < 300; ++i) {
      s += word;
      s += static_cast<char>('A' + i % 5);
      s += random_bytes(static_cast<size_t>(i % 17), 300 + i);
    }
    inputs.push_back({"equal-length ties", s});
  }
  // Inputs whose end cuts a long match at every length from 0 to 300.
  {
    const std::string head = random_bytes(1500, 400);
    for (size_t cut : {0, 1, 2, 3, 4, 5, 100, 257, 258, 259, 300}) {
      inputs.push_back(
          {"end cuts a match after " + std::to_string(cut), head + head.substr(0, cut)});
    }
    const std::string runs = std::string(600, 'z');
    inputs.push_back({"end inside a run", runs + "y" + std::string(250, 'z')});
  }
  // Random bytes with pieces of 3 to 20 bytes copied from up to 4100 bytes
  // back: matches of every short length among thousands of distinct keys,
  // so the chains hold hash collisions next to real candidates.
  {
    std::mt19937 rng(500);
    std::string s = random_bytes(4200, 501);
    while (s.size() < 60000) {
      const size_t back = 1 + rng() % std::min<size_t>(s.size(), 4100);
      const size_t length = 3 + rng() % 18;
      const size_t from = s.size() - back;
      for (size_t i = 0; i < length; ++i) s += s[from + i];
      s += random_bytes(rng() % 6, static_cast<uint32_t>(s.size()));
    }
    inputs.push_back({"copies among random bytes", s});
  }
  // Runs of one byte of every length from 1 to 300, separated by one or two
  // other bytes: the current run meets shorter, equal and longer earlier
  // runs, some cut by the window's edge.
  {
    std::mt19937 rng(600);
    std::string s;
    while (s.size() < 50000) {
      s.append(1 + rng() % 300, 'a');
      s += rng() % 2 ? "b" : "bc";
    }
    inputs.push_back({"runs of varied length", s});
    std::string ascending;
    for (size_t k = 1; ascending.size() < 40000; k = k % 290 + 1) {
      ascending.append(k, 'a');
      ascending += 'b';
    }
    inputs.push_back({"runs of growing length", ascending});
    inputs.push_back(
        {"run longer than the window", std::string(5000, 'a') + "b" + std::string(100, 'a') + "b" +
                                           std::string(4094, 'a') + "c" + std::string(260, 'a')});
    // A run of 8 or more bytes whose only earlier equal run lies just inside
    // or just outside the window.
    for (size_t gap : {4083, 4084, 4085, 4086, 4087}) {
      std::string between = random_bytes(gap, static_cast<uint32_t>(gap));
      for (char& c : between) c = c == 'a' ? 'b' : c;
      const std::string edge = std::string(12, 'a') + between + std::string(12, 'a') + "xyz";
      inputs.push_back({"runs " + std::to_string(gap) + " bytes apart", edge});
    }
  }
  if (auto self = lz77_test::read_file("/proc/self/exe")) {
    inputs.push_back({"test program bytes", self->substr(self->size() / 3, 40000)});
  }
  return inputs;
}

std::vector<uint16_t> fast_tokens(std::string_view input, int32_t max_length, int32_t max_offset) {
  // An exactly sized copy: a read past the end is then outside the
  // allocation, where the address sanitizer sees it.
  const std::vector<char> exact(input.begin(), input.end());
  std::ostringstream out;
  vrel::compress(out, std::string_view(exact.data(), exact.size()), max_length, max_offset);
  return tokens_of(out.str());
}

void expect_same_stream(std::string_view input, int32_t max_length, int32_t max_offset) {
  const std::vector<uint16_t> expected =
      lz77_reference::compress_tokens(input, max_length, max_offset);
  const std::vector<uint16_t> actual = fast_tokens(input, max_length, max_offset);
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    ASSERT_EQ(actual[i], expected[i]) << "token " << i;
  }
  if (max_offset > 0) {
    EXPECT_EQ(vrel::decompress_to_string(lz77_test::token_bytes(actual), max_offset), input);
  }
}

TEST(CompressDifferential, DefaultParametersOnVariedInputs) {
  for (const Input& input : varied_inputs()) {
    SCOPED_TRACE(input.name);
    expect_same_stream(input.bytes, vrel::kMaxLength, vrel::kMaxOffset);
  }
}

TEST(CompressDifferential, SmallWindowsAndLengths) {
  const std::vector<Input> inputs = {
      {"random two letters", random_text(6000, "ab", 5)},
      {"words", lz77_test::word_text(6000, 6)},
      {"run", std::string(2000, 'r') + "s" + std::string(40, 'r')},
      {"runs", random_runs(6000, 30, 7)},
      {"period 5",
       [] {
         std::string s;
         while (s.size() < 3000) s += "hello";
         return s;
       }()},
  };
  for (const Input& input : inputs) {
    for (int32_t max_offset : {0, 1, 2, 3, 7, 100, 4096}) {
      for (int32_t max_length : {3, 4, 5, 17, 258}) {
        SCOPED_TRACE(input.name + ", Max_Offset " + std::to_string(max_offset) + ", Max_Length " +
                     std::to_string(max_length));
        expect_same_stream(input.bytes, max_length, max_offset);
      }
    }
  }
}

// Many small random inputs (runs, small alphabets, copied pieces) under
// random parameters.
TEST(CompressDifferential, RandomInputsAndParameters) {
  std::mt19937 rng(13);
  for (int round = 0; round < 300; ++round) {
    std::string s;
    const size_t size = rng() % 3000;
    const uint32_t letters = 1 + rng() % 6;
    while (s.size() < size) {
      switch (rng() % 3) {
        case 0:
          s.append(1 + rng() % 40, static_cast<char>('a' + rng() % letters));
          break;
        case 1:
          s += static_cast<char>('a' + rng() % letters);
          break;
        default:
          if (!s.empty()) {
            const size_t from = rng() % s.size();
            s += s.substr(from, rng() % 300);
          }
      }
    }
    s.resize(size);
    const int32_t max_length = 3 + static_cast<int32_t>(rng() % 256);
    const int32_t max_offset = static_cast<int32_t>(rng() % 600);
    SCOPED_TRACE("round " + std::to_string(round) + ", Max_Length " + std::to_string(max_length) +
                 ", Max_Offset " + std::to_string(max_offset));
    expect_same_stream(s, max_length, max_offset);
  }
}

TEST(CompressDifferential, LargestWindow) {
  std::string s = random_text(40000, "abcdefgh", 8);
  for (int i = 0; i < 300; ++i) s[static_cast<size_t>(32767 + i)] = s[static_cast<size_t>(i)];
  expect_same_stream(s, 258, vrel::MAX_SB_SIZE);
}

TEST(CompressDifferential, CorpusSlices) {
  const char* names[] = {"alice29.txt",    "html",      "urls.10K",
                         "fireworks.jpeg", "kppkn.gtb", "paper-100k.pdf"};
  bool any = false;
  for (const char* name : names) {
    const auto content = lz77_test::read_file(lz77_test::corpus_path(name));
    if (!content) continue;
    any = true;
    SCOPED_TRACE(name);
    expect_same_stream(content->substr(0, 30000), vrel::kMaxLength, vrel::kMaxOffset);
  }
  if (!any) GTEST_SKIP() << "sample corpus not found at " << VREL_CORPUS_DIR;
}

// One search of the finder at its position, checked against the exhaustive
// scan there; returns the item's length (1 for a literal).
uint32_t find_as_the_scan_does(vrel::lz77_detail::MatchChains& chains, std::string_view input,
                               int32_t max_length, int32_t max_offset) {
  const auto* data = reinterpret_cast<const unsigned char*>(input.data());
  const uint64_t pos = chains.position();
  uint32_t distance = 0;
  uint32_t length = chains.find(distance);
  if (length < 3) length = 1;
  uint16_t expected_offset = 0;
  const int32_t expected = vrel::best_length_offset(
      expected_offset, data + pos, input.size() - pos,
      static_cast<int32_t>(std::min<uint64_t>(pos, max_offset)), max_length);
  EXPECT_EQ(static_cast<int32_t>(length), expected) << "position " << pos;
  if (expected > 1) {
    EXPECT_EQ(distance, expected_offset) << "position " << pos;
  }
  return length;
}

// The finder's 32-bit positions are rebased every 2^31 bytes; a low
// threshold makes the rebase happen many times on a short input, between
// searches and within runs of insertions, also inside runs of one byte. With
// the smallest windows a skip spans many turns of the ring, so a rebase also
// falls inside one stretch of positions linked ahead.
TEST(MatchChains, RebaseKeepsEveryChoice) {
  const std::string input = random_text(50000, "abc", 9) + std::string(3000, 'c') +
                            random_runs(30000, 40, 11) + std::string(9000, 'c');
  const int32_t max_length = 258;
  const auto* data = reinterpret_cast<const unsigned char*>(input.data());
  const uint64_t chains_end = input.size() - vrel::lz77_detail::MatchChains::kLongKey + 1;
  for (const int32_t max_offset : {1, 7, 4095}) {
    SCOPED_TRACE("Max_Offset " + std::to_string(max_offset));
    vrel::lz77_detail::MatchChains chains(data, input.size(), max_length, max_offset, 0, 1u << 14);
    std::mt19937 rng(10);
    while (chains.position() < chains_end) {
      const uint64_t pos = chains.position();
      find_as_the_scan_does(chains, input, max_length, max_offset);
      if (::testing::Test::HasFailure()) return;
      const uint64_t skipped_end = std::min<uint64_t>(pos + 1 + rng() % 40, chains_end);
      chains.insert_until(skipped_end);
    }
  }
}

// A parse that starts later, with the finder given the window before its
// start, yields the items of the whole parse from that item boundary on (the
// parallel parse relies on it). Starts lie before, at and beyond the first
// full window, in runs and in the middle of repeats.
TEST(MatchChains, StartWithHistoryContinuesTheWholeParse) {
  using vrel::lz77_detail::MatchChains;
  const std::vector<Input> inputs = {
      {"words", lz77_test::word_text(20000, 21)},
      {"random two letters", random_text(20000, "ab", 22)},
      {"runs", random_runs(20000, 300, 23)},
      {"copies",
       [] {
         std::string s = random_bytes(3000, 24);
         for (int i = 0; i < 5; ++i) s += s.substr(s.size() - 2500, 2400) + "#";
         return s;
       }()},
  };
  for (const Input& input : inputs) {
    for (int32_t max_offset : {100, 4095}) {
      const std::vector<uint16_t> tokens =
          lz77_reference::compress_tokens(input.bytes, vrel::kMaxLength, max_offset);
      // Item boundaries of the whole parse, each with its length and distance.
      struct Item {
        uint64_t pos;
        uint32_t length;
        uint32_t distance;
      };
      std::vector<Item> items;
      uint64_t pos = 0;
      for (size_t t = 0; t + 2 < tokens.size(); ++t) {
        if (tokens[t] < vrel::kFirstLengthToken) {
          items.push_back({pos++, 1, 0});
        } else {
          const uint32_t length = tokens[t] - vrel::kLengthTokenBias;
          items.push_back({pos, length, tokens[++t]});
          pos += length;
        }
      }
      const auto* data = reinterpret_cast<const unsigned char*>(input.bytes.data());
      const uint64_t size = input.bytes.size();
      const uint64_t end = size - MatchChains::kLongKey + 1;
      for (uint64_t wanted : {uint64_t{1}, uint64_t{7}, uint64_t{99}, uint64_t{4095},
                              uint64_t{4096}, uint64_t{5000}, size / 2}) {
        size_t first = 0;
        while (items[first].pos < wanted) ++first;
        SCOPED_TRACE(input.name + ", Max_Offset " + std::to_string(max_offset) + ", start " +
                     std::to_string(items[first].pos));
        MatchChains finder(data, size, vrel::kMaxLength, max_offset, items[first].pos);
        for (size_t i = first; i < items.size() && items[i].pos < end; ++i) {
          ASSERT_EQ(finder.position(), items[i].pos);
          uint32_t distance = 0;
          uint32_t length = finder.find(distance);
          if (length < 3) length = 1;
          ASSERT_EQ(length, items[i].length) << "position " << items[i].pos;
          if (length > 1) {
            ASSERT_EQ(distance, items[i].distance) << "position " << items[i].pos;
          }
          finder.insert_until(std::min(items[i].pos + length, end));
        }
      }
    }
  }
}

}  // namespace

// A finder that begins at a later position, with only the window before it
// inserted, chooses what the exhaustive scan chooses from there on: starts
// at the input's first bytes, at the window's edge, inside a run that began
// before the window and inside a long match.
TEST(MatchChains, LaterStartKeepsEveryChoice) {
  const std::string input = random_text(9000, "ab", 21) + std::string(6000, 'z') +
                            random_runs(9000, 40, 22) + random_bytes(3000, 23);
  const int32_t max_length = 258;
  const int32_t max_offset = 4095;
  const auto* data = reinterpret_cast<const unsigned char*>(input.data());
  const uint64_t chains_end = input.size() - vrel::lz77_detail::MatchChains::kLongKey + 1;
  for (uint64_t start : {0u, 1u, 100u, 4095u, 4096u, 8999u, 9000u, 9001u, 13500u, 16000u}) {
    SCOPED_TRACE(start);
    vrel::lz77_detail::MatchChains chains(data, input.size(), max_length, max_offset, start);
    ASSERT_EQ(chains.position(), start);
    for (int steps = 0; steps < 3000 && chains.position() < chains_end; ++steps) {
      const uint64_t pos = chains.position();
      const uint32_t length = find_as_the_scan_does(chains, input, max_length, max_offset);
      if (::testing::Test::HasFailure()) return;
      chains.insert_until(std::min<uint64_t>(pos + length, chains_end));
    }
  }
}
