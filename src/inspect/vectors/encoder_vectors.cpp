// Encoder vectors: inputs chosen for the corners of the greedy parse, the
// code construction and the block splits, with vrel's outputs for them.
//
// The parse looks back at most 4095 bytes and takes matches of 3 to 258
// bytes; the codes are limited to 22 (literal/length) and 15 (distance)
// bits; blocks hold multiples of 4096 symbols up to 2097152, and -9 merges
// 4096-symbol blocks while that makes the file smaller. Inputs given with
// "-f" are token streams (16-bit little-endian tokens), coded by the
// Huffman stage alone.
#include <set>
#include <span>
#include <sstream>
#include <stdexcept>

#include "common/format.h"
#include "inspect/vectors/block_builder.h"
#include "inspect/vectors/vector_set.h"
#include "lz77/lz77.h"
#include "split_value/split_value.h"
#include "vrel/vrel.h"

namespace vrel::inspect::vectors {

namespace {

// Bytes none of whose 3-byte strings repeats: the parse finds no match, so
// every byte is one literal symbol.
std::string unique_triples(Rng& rng, size_t n) {
  std::string out;
  std::set<uint32_t> seen;
  while (out.size() < n) {
    const auto byte = static_cast<char>(rng.below(256));
    if (out.size() >= 2) {
      const uint32_t triple = uint32_t(uint8_t(out[out.size() - 2])) << 16 |
                              uint32_t(uint8_t(out.back())) << 8 | uint8_t(byte);
      if (!seen.insert(triple).second) continue;
    }
    out.push_back(byte);
  }
  return out;
}

// Text-like data: words from a small vocabulary, so that matches of many
// lengths and distances occur.
std::string words(Rng& rng, size_t n) {
  static const char* const kWords[] = {"the ",   "format ", "block ", "code ",  "length ",
                                       "of ",    "a ",      "tree ",  "match ", "window, ",
                                       "end.\n", "split ",  "4095 ",  "bits ",  "every "};
  std::string out;
  while (out.size() < n) out += kWords[rng.below(std::size(kWords))];
  out.resize(n);
  return out;
}

struct Encoded {
  std::string statistics;  // the LZ77 stage's line, as vrel prints it
  std::string tokens;
  std::string container;
  std::string report;
};

Encoded encode(const std::string& input, bool tokens_given, bool most_effort,
               std::span<const SplitLength> split) {
  Encoded e;
  if (tokens_given) {
    e.tokens = input;
  } else {
    std::ostringstream tokens;
    e.statistics = compress(tokens, input, kMaxLength, kMaxOffset);
    e.tokens = std::move(tokens).str();
  }
  std::ostringstream container;
  const nlohmann::json report =
      VrelEncode(container, e.tokens, most_effort ? OPT_BEST : OPT_NORMAL, split);
  e.container = std::move(container).str();
  e.report = report_text(report);
  return e;
}

struct Adder {
  std::vector<Vector>& out;
  // args: the options before the input ("-s" takes the split file's place
  // in the manifest); split_text: the split file.
  void operator()(std::string name, std::string corner, std::string input,
                  std::vector<std::string> args, std::optional<std::string> split_text = {}) {
    const bool tokens_given = std::find(args.begin(), args.end(), "-f") != args.end();
    const bool most_effort = std::find(args.begin(), args.end(), "-9") != args.end();
    const std::vector<SplitLength> split =
        split_text ? split_lengths(nlohmann::json::parse(*split_text)) : std::vector<SplitLength>();
    Encoded e = encode(input, tokens_given, most_effort, split);
    const Decoded decoded = decode_like_command(e.container);
    if (decoded.failure || decoded.tokens != e.tokens) {
      throw std::runtime_error("encoder vector " + name + " does not decode: " + decoded.message);
    }
    Vector v;
    v.name = std::move(name);
    v.family = Family::kEncoder;
    v.corner = std::move(corner);
    v.input = std::move(input);
    v.args = std::move(args);
    v.split_text = std::move(split_text);
    v.statistics = std::move(e.statistics);
    v.tokens = std::move(e.tokens);
    v.container = std::move(e.container);
    v.report = std::move(e.report);
    v.data = decoded.data;
    out.push_back(std::move(v));
  }
};

// A token stream whose literal counts follow the Fibonacci numbers (so the
// unlimited code would be deeper than 22 bits) and whose distance codes do
// too (deeper than 15), after enough literals for every distance.
std::string fibonacci_tokens(unsigned literals, unsigned dist_codes) {
  Tokens tokens;
  std::vector<uint64_t> fib = {1, 1};
  while (fib.size() < std::max(literals, dist_codes)) fib.push_back(fib.end()[-1] + fib.end()[-2]);
  for (unsigned round = 0; round < 16; ++round) {
    for (unsigned b = 0; b < 256; ++b) tokens.literal(static_cast<uint8_t>(b));
  }
  for (unsigned s = 0; s < literals; ++s) {
    for (uint64_t k = 0; k < fib[s]; ++k) tokens.literal(static_cast<uint8_t>(s));
  }
  for (unsigned c = 0; c < dist_codes; ++c) {
    for (uint64_t k = 0; k < fib[c]; ++k) {
      tokens.match(3 + static_cast<unsigned>(k % 256),
                   std::min<unsigned>(kDistBase[c], kMaxOffset));
    }
  }
  tokens.end_marker();
  return tokens.bytes();
}

}  // namespace

std::vector<Vector> encoder_vectors(Rng& rng, Scale scale) {
  std::vector<Vector> out;
  Adder add{out};
  const std::vector<std::string> c = {"-c"};
  const std::vector<std::string> best = {"-9"};
  add("empty", "empty input: the end marker alone, one-symbol alphabets", "", c);
  add("one-byte", "one literal and the end marker", "a", c);
  add("two-bytes", "a 2-byte tail that no match covers", "ab", c);
  add("three-equal", "three equal bytes: no 2-byte match", "aaa", c);
  add("four-equal", "a 3-byte match at distance 1 (token 256, like the end marker)", "aaaa", c);
  for (unsigned extra : {0u, 1u, 2u, 3u, 258u}) {
    add("run-" + std::to_string(1 + 258 + extra), "a run across the 258 cap, self-overlapping",
        std::string(1 + 258 + extra, 'z'), c);
  }
  add("overlap-abc", "a match longer than its distance", std::string("abc") + "abcabcabcabcab", c);
  add("equal-candidates",
      "equal-length candidates at several distances: the parse's choice among them",
      "abcd1abcd2abcd3abcd4abcdabcd", c);
  {
    const std::string head = "Q\x01R";
    std::string filler = unique_triples(rng, 4200);
    for (size_t i = 0; i + 2 < filler.size(); ++i) {
      if (filler.compare(i, 3, head) == 0) filler[i] = 'q';
    }
    add("window-4095", "a match at distance 4095, the window's edge",
        head + filler.substr(0, 4092) + head + "tail", c);
    add("window-4096", "a repeat at distance 4096, outside the window: literals",
        head + filler.substr(0, 4093) + head + "tail", c);
  }
  {
    std::string all;
    for (int round = 0; round < 2; ++round) {
      for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
    }
    add("all-bytes", "every byte value, each count tied with the others", all, c);
  }
  // Symbol counts one below, at and one above a 4096 unit (the end marker is
  // one symbol).
  for (size_t symbols : {4095u, 4096u, 4097u}) {
    const std::string input = unique_triples(rng, symbols - 1);
    add("symbols-" + std::to_string(symbols),
        "a stream of " + std::to_string(symbols) + " symbols, around one 4096 unit", input, c);
    add("symbols-" + std::to_string(symbols) + "-best", "the same with -9", input, best);
  }
  {
    const std::string text = words(rng, 60000);
    add("text", "text-like data", text, c);
    add("text-best", "text-like data with -9: merging wins", text, best);
    // Noise of every byte value, then noise of 16 letters (mostly matches):
    // with -9 the two stay in blocks of their own.
    std::string mixed = rng.bytes(40000);
    for (int i = 0; i < 40000; ++i) mixed.push_back(static_cast<char>('a' + rng.below(16)));
    add("mixed", "noise of 256 and then of 16 values in one block", mixed, c);
    add("mixed-best", "the same with -9: merging loses, blocks of different statistics stay apart",
        mixed, best);
    add("split-array", "a split file as an array of lengths", text, {"-s", "split", "-c"},
        "[4096, 8192, 4096]");
    add("split-object", "a split file as an object: values in the order of its keys", text,
        {"-s", "split", "-c"}, "{\"b\": 8192, \"a\": 4096}");
    add("split-largest", "a split file with the largest legal length, 2097152", text,
        {"-s", "split", "-c"}, "[2097152]");
    add("split-empty", "an empty split file value: the default split", text, {"-s", "split", "-c"},
        "[]");
    add("split-null", "a split file holding null: the default split", text, {"-s", "split", "-c"},
        "null");
  }
  add("code-limits",
      "token stream whose counts follow the Fibonacci numbers: codes limited to 22 and 15 bits, "
      "ties in the construction",
      fibonacci_tokens(26, 24), {"-f", "-c"});
  if (scale == Scale::kFull) {
    const std::string big = unique_triples(rng, kMaxBlockSymbols - 1);
    add("symbols-2097152", "a stream of exactly 2097152 symbols: one full block", big, c);
    add("symbols-2097153", "one symbol more: a second block", big + "!", c);
    add("text-large", "8 MB of text-like data", words(rng, 8 << 20), c);
    add("text-large-best", "8 MB of text-like data with -9", words(rng, 8 << 20), best);
    add("random", "1 MB of random bytes", rng.bytes(1 << 20), c);
  }
  return out;
}

}  // namespace vrel::inspect::vectors
