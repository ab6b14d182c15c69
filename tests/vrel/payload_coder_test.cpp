// The fast payload coder against the plain one (its reference): the distance
// tokens of a stretch found by carry arithmetic against the token-by-token
// definition; the same bits and item counts on valid streams of every shape
// that the stretch arithmetic or the end marker's handling could get wrong;
// and, wherever the plain coder fails, the fast one declining so that the
// plain one's failure is what BlockEncode's coder raises.
#include "vrel/payload_coder.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>

#include "common/format.h"
#include "huffman/huffman.h"
#include "lz77/token_stretch.h"
#include "optimizers/huffman_table.h"
#include "vrel/block_layout.h"
#include "vrel/flat_codes.h"
#include "vrel/vrel_test_support.h"

namespace {

using vrel_test::Tokens;

TEST(DistanceTokens, ArithmeticAgreesWithTheTokenByTokenDefinition) {
  std::mt19937_64 rng(11);
  std::vector<uint64_t> masks = {0,
                                 ~uint64_t{0},
                                 0x5555555555555555u,
                                 0xAAAAAAAAAAAAAAAAu,
                                 uint64_t{1} << 63,
                                 uint64_t{3} << 62,
                                 1,
                                 0x8000000000000001u};
  for (int i = 0; i < 20000; ++i) {
    // Densities from one in eight to seven in eight.
    uint64_t mask = rng();
    if (i % 4 == 1) mask &= rng();
    if (i % 4 == 2) mask |= rng();
    if (i % 4 == 3) mask &= rng() & rng();
    masks.push_back(mask);
  }
  for (const uint64_t mask : masks) {
    for (const uint64_t carry_in : {uint64_t{0}, uint64_t{1}}) {
      uint64_t fast_carry = carry_in;
      uint64_t plain_carry = carry_in;
      const uint64_t fast = vrel::distance_tokens(mask, fast_carry);
      const uint64_t plain = vrel::distance_tokens_plain(mask, plain_carry);
      ASSERT_EQ(fast, plain) << std::hex << mask << " carry " << carry_in;
      ASSERT_EQ(fast_carry, plain_carry) << std::hex << mask << " carry " << carry_in;
    }
  }
}

struct Coded {
  std::optional<uint64_t> items;  // none: declined
  std::string block;
};

vrel::FlatCodes codes_of(const vrel::HuffmanInfo& info) {
  return vrel::flatten_codes(info.literal_codes, info.dist_codes);
}

Coded fast(std::string_view tokens, const vrel::FlatCodes& codes, size_t hint) {
  Coded coded{std::nullopt, std::string(vrel::kPayloadOffset, '\x5A')};
  coded.items = vrel::code_payload_fast(coded.block, tokens, codes, hint);
  return coded;
}

Coded plain(std::string_view tokens, const vrel::FlatCodes& codes, size_t hint) {
  Coded coded{std::nullopt, std::string(vrel::kPayloadOffset, '\x5A')};
  coded.items = vrel::code_payload(coded.block, tokens, codes, hint);
  return coded;
}

// A valid prefix of `items` items with matches of every distance range, long
// runs of tokens of 256 or more (matches back to back, distances of 256 and
// more) and literals between them.
Tokens mixed_prefix(size_t items, uint32_t seed) {
  std::mt19937 rng(seed);
  Tokens tokens;
  for (size_t i = 0; i < items; ++i) {
    switch (rng() % 6) {
      case 0:
      case 1:
        tokens.literal(static_cast<uint16_t>(rng() % 256));
        break;
      case 2:
        tokens.match(static_cast<uint16_t>(3 + rng() % 256),
                     static_cast<uint16_t>(1 + rng() % 255));
        break;
      case 3:
        tokens.match(static_cast<uint16_t>(3 + rng() % 256),
                     static_cast<uint16_t>(256 + rng() % 3840));
        break;
      case 4:
        tokens.match(258, static_cast<uint16_t>(1 + rng() % 4095));
        break;
      default:
        for (int k = 0; k < 5; ++k) tokens.match(3, 4095);
        break;
    }
  }
  return tokens;
}

TEST(FastPayloadCoder, SameBitsAsThePlainCoder) {
  struct Case {
    std::string name;
    std::string tokens;
  };
  std::vector<Case> cases = {
      {"compressed text", vrel_test::lz77_tokens(vrel_test::generated_data(200000, 3))},
      {"synthetic", vrel_test::synthetic_tokens(30000, 4)},
      {"mixed", mixed_prefix(5000, 5).end_marker().bytes()},
      {"literals only",
       [] {
         Tokens t;
         for (int i = 0; i < 3000; ++i) t.literal(static_cast<uint16_t>(i * 7 % 256));
         return t.end_marker().bytes();
       }()},
      {"matches only",
       [] {
         Tokens t;
         for (int i = 0; i < 3000; ++i) t.match(static_cast<uint16_t>(3 + i % 256), 4095);
         return t.end_marker().bytes();
       }()},
      {"no end marker", mixed_prefix(3000, 6).literal(1).bytes()},
  };
  // The end marker at every place of a stretch, the length token also on a
  // stretch's last token with the distance on the next one, and tokens after
  // it that the coder must neither code nor check.
  for (size_t extra = 0; extra < 2 * vrel::kStretchTokens; ++extra) {
    Tokens t = mixed_prefix(700, 7);
    while (vrel_test::token_values(t.bytes()).size() < 1100 + extra) t.literal('q');
    t.end_marker().raw(900).raw(0).raw(65535).raw(256).raw(4096);
    for (int k = 0; k < 100; ++k) t.raw(static_cast<uint16_t>(k * 977));
    cases.push_back({"end marker after " + std::to_string(1100 + extra), t.bytes()});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const vrel::HuffmanInfo info = vrel::HuffmanTable(c.tokens);
    const vrel::FlatCodes codes = codes_of(info);
    for (const size_t hint : {size_t{0}, size_t{info.payload_size}}) {
      const Coded expected = plain(c.tokens, codes, hint);
      const Coded got = fast(c.tokens, codes, hint);
      ASSERT_TRUE(got.items.has_value());
      EXPECT_EQ(got.items, expected.items);
      EXPECT_EQ(got.block, expected.block);
      EXPECT_EQ(got.block.size() - vrel::kPayloadOffset, info.payload_size);
    }
  }
}

// What a call raises: a check's condition, "out_of_range" or "" for none.
std::string failure_of(const std::function<void()>& call) {
  try {
    call();
  } catch (const vrel::CheckFailure& failure) {
    return failure.condition();
  } catch (const std::out_of_range&) {
    return "out_of_range";
  }
  return "";
}

// A valid prefix without the literal 'z', the length token 300 and the
// distances of code 22 (2049..3072), with runs of tokens of 256 or more.
Tokens fault_prefix(size_t items, uint32_t seed) {
  std::mt19937 rng(seed);
  Tokens tokens;
  for (size_t i = 0; i < items; ++i) {
    if (rng() % 2 == 0) {
      tokens.literal(static_cast<uint16_t>('a' + rng() % 8));
    } else if (rng() % 4 == 0) {
      for (int k = 0; k < 4; ++k) tokens.match(3, static_cast<uint16_t>(256 + rng() % 1793));
    } else {
      tokens.match(static_cast<uint16_t>(3 + rng() % 40), static_cast<uint16_t>(1 + rng() % 2048));
    }
  }
  return tokens;
}

TEST(FastPayloadCoder, DeclinesWherePlainFailsAndTheCoderRaisesThePlainFailure) {
  const Tokens known = fault_prefix(800, 8);
  // The codes of the prefix, its filler literals and the end marker.
  const vrel::HuffmanInfo info = vrel::HuffmanTable(Tokens(known).end_marker().bytes());
  ASSERT_EQ(info.literal_codes.count('z') + info.literal_codes.count(300), 0u);
  ASSERT_EQ(info.dist_codes.count(22), 0u);
  const vrel::FlatCodes codes = codes_of(info);
  const struct {
    const char* name;
    Tokens item;
  } faults[] = {
      {"length token 512", Tokens().raw(512).raw(1)},
      {"length token 65535", Tokens().raw(65535).raw(1)},
      {"distance 0", Tokens().raw(257).raw(0)},
      {"distance 4097", Tokens().raw(257).raw(4097)},
      {"distance 65535", Tokens().raw(257).raw(65535)},
      {"literal without a code", Tokens().literal('z')},
      {"length without a code", Tokens().raw(300).raw(1)},
      {"distance code without a code", Tokens().raw(257).raw(2500)},
      {"length without a code before a bad distance", Tokens().raw(300).raw(4097)},
      {"length token last", Tokens().raw(257)},
  };
  for (size_t shift = 0; shift < vrel::kStretchTokens + 2; ++shift) {
    Tokens prefix = known;
    for (size_t k = 0; k < shift; ++k) prefix.literal('a');
    for (const auto& f : faults) {
      SCOPED_TRACE(std::string(f.name) + " after " + std::to_string(shift));
      std::string tokens = prefix.bytes() + f.item.bytes();
      if (std::string(f.name) != "length token last") {
        for (int k = 0; k < 70; ++k) tokens += Tokens().literal('a').bytes();
        tokens += Tokens().end_marker().bytes();
      }
      EXPECT_FALSE(fast(tokens, codes, 0).items.has_value());
      const std::string expected = failure_of([&] { plain(tokens, codes, 0); });
      ASSERT_NE(expected, "");
      std::string block(vrel::kPayloadOffset, '\0');
      EXPECT_EQ(failure_of([&] { vrel::code_block_payload(block, tokens, codes, 0); }), expected);
    }
  }
}

TEST(FastPayloadCoder, CodesTooLongForOnePutGoToThePlainCoder) {
  const std::string tokens = mixed_prefix(3000, 9).end_marker().bytes();
  const vrel::HuffmanInfo info = vrel::HuffmanTable(tokens);
  // Every code of the given length (they need not be prefix-free to be
  // written): literal/length codes of 24 and 40 bits, distance codes of 24.
  for (const auto& [literal_length, dist_length] :
       {std::pair{24, 1}, std::pair{40, 3}, std::pair{2, 24}}) {
    SCOPED_TRACE(std::to_string(literal_length) + " " + std::to_string(dist_length));
    vrel::CodeMap literal_codes, dist_codes;
    for (const auto& [symbol, code] : info.literal_codes) {
      literal_codes[symbol] = std::string(static_cast<size_t>(literal_length - 1), '1') +
                              static_cast<char>('0' + symbol % 2);
    }
    for (const auto& [symbol, code] : info.dist_codes) {
      dist_codes[symbol] = std::string(static_cast<size_t>(dist_length - 1), '0') + '1';
    }
    const vrel::FlatCodes codes = vrel::flatten_codes(literal_codes, dist_codes);
    EXPECT_FALSE(fast(tokens, codes, 0).items.has_value());
    std::string block(vrel::kPayloadOffset, '\x5A');
    const uint64_t items = vrel::code_block_payload(block, tokens, codes, 0);
    const Coded expected = plain(tokens, codes, 0);
    EXPECT_EQ(items, expected.items);
    EXPECT_EQ(block, expected.block);
  }
}

}  // namespace
