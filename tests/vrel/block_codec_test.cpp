// Block encoder and decoder: header layout, budget field, CRCs, records,
// print_index, the checks of both sides, and the table-driven decoder against
// the literal tree walk.
#include "vrel/block_codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>
#include <stdexcept>

#include "common/format.h"
#include "huffman/huffman.h"
#include "optimizers/dist_code.h"
#include "optimizers/huffman_table.h"
#include "support/check_matchers.h"
#include "vrel/crc.h"
#include "vrel/print_index.h"
#include "vrel/vrel_test_support.h"

namespace {

using vrel_test::Tokens;
using vrel_test::word_at;

std::string encode(std::string_view tokens, nlohmann::json* record = nullptr) {
  nlohmann::json info;
  std::string block = vrel::BlockEncode(info, tokens, vrel::HuffmanTable(tokens));
  if (record) *record = info;
  return block;
}

struct Decoded {
  std::string tokens;
  nlohmann::json record;
};

Decoded decode(std::string_view block) {
  std::ostringstream out;
  Decoded d;
  d.record = vrel::BlockDecode(out, block);
  d.tokens = out.str();
  return d;
}

uint16_t budget_field(std::string_view block) {
  return static_cast<uint16_t>(static_cast<unsigned char>(block[718]) << 8 |
                               static_cast<unsigned char>(block[719]));
}

// Literals only, n symbols, without an end marker.
std::string literals(size_t n) {
  Tokens t;
  for (size_t i = 0; i < n; ++i) t.literal(static_cast<uint16_t>('a' + i % 7));
  return t.bytes();
}

TEST(BlockEncode, EndMarkerOnly) {
  const std::string tokens = Tokens().end_marker().bytes();
  vrel::HuffmanInfo info;
  info.literal_codes = {{256, "0"}};
  info.dist_codes = {{23, "0"}};
  nlohmann::json record;
  const std::string block = vrel::BlockEncode(record, tokens, info);
  ASSERT_EQ(block.size(), 744u);
  EXPECT_EQ(record["block_size"], 744);
  EXPECT_EQ(record["block_token"], 1);
  EXPECT_EQ(word_at(block, 0), 7u);
  EXPECT_EQ(budget_field(block), 0);
  // '0', '0', ten '1' bits, then zero padding.
  EXPECT_EQ(block.substr(736), std::string("\x3F\xF0\0\0\0\0\0\0", 8));

  const Decoded d = decode(block);
  EXPECT_EQ(d.tokens, tokens);
  EXPECT_TRUE(d.record == record);
}

TEST(BlockEncode, BudgetFieldCrcsAndContainerWords) {
  // Counts that are not a multiple of 4096 end with the end marker.
  struct Case {
    size_t symbols;
    uint16_t budget;
  } cases[] = {{1, 0}, {4096, 0}, {4097, 1}, {2097152, 511}};
  for (const Case& c : cases) {
    const std::string tokens = c.symbols % 4096 == 0
                                   ? literals(c.symbols)
                                   : literals(c.symbols - 1) + Tokens().end_marker().bytes();
    nlohmann::json record;
    const std::string block = encode(tokens, &record);
    EXPECT_EQ(budget_field(block), c.budget) << c.symbols;
    EXPECT_EQ(record["block_token"], c.symbols);
    EXPECT_EQ(record["block_size"], block.size());
    EXPECT_EQ(block.size(), 736 + vrel::HuffmanTable(tokens).payload_size);
    EXPECT_EQ((block.size() - 736) % 8, 0u);
    EXPECT_EQ(word_at(block, 0) + 737u, block.size());
    EXPECT_EQ(word_at(block, 8), 0u);
    EXPECT_EQ(word_at(block, 12), 0u);
    EXPECT_EQ(vrel_test::reference_crc8(std::string_view(block).substr(16, 720)), 0);
    EXPECT_EQ(word_at(block, 4),
              vrel_test::reference_crc32_mpeg2(std::string_view(block).substr(736)));
    // A block whose count is a multiple of 4096 stops on the budget.
    const Decoded d = decode(block);
    EXPECT_TRUE(d.tokens == tokens) << c.symbols;
    EXPECT_TRUE(d.record == record);
  }
}

TEST(BlockEncode, EveryHeaderBitIsGuardedByTheCrc8) {
  const std::string block = encode(vrel_test::synthetic_tokens(300, 12));
  const auto* bytes = reinterpret_cast<const unsigned char*>(block.data());
  ASSERT_EQ(vrel::crc8(bytes + 16, 720), 0);
  std::string damaged = block;
  auto* d = reinterpret_cast<unsigned char*>(damaged.data());
  for (size_t bit = 16 * 8; bit < 736 * 8; ++bit) {
    d[bit / 8] ^= static_cast<unsigned char>(0x80u >> (bit % 8));
    EXPECT_NE(vrel::crc8(d + 16, 720), 0) << bit;
    d[bit / 8] ^= static_cast<unsigned char>(0x80u >> (bit % 8));
  }
}

TEST(BlockEncode, RecordShapeAndPrintIndex) {
  const std::string tokens =
      Tokens().literal('a').match(3, 1).literal('b').match(10, 2).end_marker().bytes();
  nlohmann::json record;
  encode(tokens, &record);
  EXPECT_EQ(record.size(), 4u);
  const nlohmann::json& lit = record["literal_info"];
  const nlohmann::json& dist = record["dist_info"];
  EXPECT_EQ(lit["code_bit"], 23);
  EXPECT_EQ(lit["max_code_bit"], 22);
  EXPECT_EQ(lit["max_data_bit"], 9);
  EXPECT_EQ(lit["max_data_number"], 512);
  ASSERT_EQ(lit["table0"].size(), 22u);
  EXPECT_EQ(lit["table1"].size(), 512u);
  EXPECT_EQ(lit["table0"][0].begin().key().size(), 23u);
  EXPECT_EQ(dist["code_bit"], 15);
  EXPECT_EQ(dist["max_code_bit"], 15);
  EXPECT_EQ(dist["max_data_bit"], 5);
  EXPECT_EQ(dist["max_data_number"], 24);
  EXPECT_EQ(dist["table0"].size(), 15u);
  EXPECT_EQ(dist["table1"].size(), 24u);
  // The keys print in ascending order.
  EXPECT_EQ(lit.dump().substr(0, 45), R"({"code_bit":23,"max_code_bit":22,"max_data_bi)");
}

TEST(PrintIndex, DescribesTheFieldsAsStored) {
  // Distance-style index (4, 3, 3): entries '00000', '01001', '11100', padding,
  // table1 '10' '00' '01' '01'.
  std::string bits =
      "00000"
      "01001"
      "11100";
  bits.resize(64, '0');
  bits += "10000101";
  bits.resize(128, '0');
  const nlohmann::json info = vrel::print_index(bits, 4, 3, 3);
  EXPECT_EQ(info.dump(), R"({"code_bit":3,"max_code_bit":3,"max_data_bit":2,"max_data_number":4,)"
                         R"("table0":[{"000":0},{"010":1},{"111":0}],"table1":[2,0,1,1]})");
  EXPECT_EQ(vrel::print_index(bits, 4, 3, 0)["max_code_bit"], 3);
  EXPECT_CHECK_FAILS(vrel::print_index(std::string_view(bits).substr(0, 70), 4, 3, 3),
                     "bits.size() >= table1_offset + max_data_number * max_data_bit");
}

TEST(BlockEncode, Checks) {
  const vrel::HuffmanInfo info =
      vrel::HuffmanTable(Tokens().literal(1).match(3, 1).end_marker().bytes());
  nlohmann::json record;
  EXPECT_CHECK_FAILS(vrel::BlockEncode(record, "abc", info), "istr.length() % 2 == 0");
  EXPECT_CHECK_FAILS(vrel::BlockEncode(record, "", info),
                     "token_cnt <= 4096U*512 && token_cnt > 0");
  EXPECT_CHECK_FAILS(vrel::BlockEncode(record, Tokens().raw(512).bytes(), info), "str[i] < 512");
  EXPECT_CHECK_FAILS(vrel::BlockEncode(record, Tokens().raw(256).raw(0).bytes(), info),
                     "str[i] != 0 && str[i] <= 4096");
  EXPECT_CHECK_FAILS(vrel::BlockEncode(record, Tokens().raw(256).raw(4097).bytes(), info),
                     "str[i] != 0 && str[i] <= 4096");
  EXPECT_CHECK_FAILS(vrel::BlockEncode(record, Tokens().literal(1).raw(256).bytes(), info),
                     "++i < istr.length()/2");
  // Symbols without a code fail like a bounds-checked lookup.
  EXPECT_THROW(vrel::BlockEncode(record, Tokens().literal(2).bytes(), info), std::out_of_range);
  EXPECT_THROW(vrel::BlockEncode(record, Tokens().literal(1).literal(2).bytes(), info),
               std::out_of_range);
  EXPECT_THROW(vrel::BlockEncode(record, Tokens().match(3, 9).bytes(), info), std::out_of_range);
  // More than 2097152 symbols.
  const std::string many = literals(2097153);
  EXPECT_CHECK_FAILS(vrel::BlockEncode(record, many, vrel::HuffmanTable(literals(7))),
                     "token_cnt <= 4096U*512 && token_cnt > 0");
}

// One item at every position of the first groups of a block, after literals
// and matches whose codes exist: each fault fails with its own condition (a
// missing code as a bounds-checked lookup), whether the item lies inside a
// group, on a group's last token, as the second literal of a pair or in the
// item-by-item tail, and a well-formed block round-trips.
TEST(BlockEncode, FaultsAtEveryPositionOfAGroup) {
  const std::string known = Tokens().literal('a').literal('b').match(3, 1).match(9, 40).bytes();
  const vrel::HuffmanInfo info = vrel::HuffmanTable(known + Tokens().end_marker().bytes());
  const struct {
    Tokens item;
    const char* condition;  // nullptr: a missing code; "": no failure
  } cases[] = {
      {Tokens().raw(512), "str[i] < 512"},
      {Tokens().raw(256).raw(0), "str[i] != 0 && str[i] <= 4096"},
      {Tokens().raw(256).raw(4097), "str[i] != 0 && str[i] <= 4096"},
      // The code of a length token is looked up before its distance is read.
      {Tokens().raw(257).raw(4097), nullptr},
      {Tokens().literal('z'), nullptr},
      {Tokens().match(4, 1), nullptr},
      {Tokens().match(3, 3000), nullptr},
      {Tokens().end_marker().raw(900), ""},
  };
  std::mt19937 rng(5);
  for (size_t position = 0; position < 40; ++position) {
    Tokens prefix;
    for (size_t k = 0; k < position;) {
      if (rng() % 3 == 0 && k + 2 <= position) {
        prefix.match(3, 1);
        k += 2;
      } else {
        prefix.literal(rng() % 2 ? 'a' : 'b');
        ++k;
      }
    }
    for (const auto& c : cases) {
      SCOPED_TRACE("position " + std::to_string(position) + ", token " +
                   std::to_string(vrel_test::token_values(c.item.bytes())[0]));
      std::string block = prefix.bytes() + c.item.bytes();
      for (int k = 0; k < 20; ++k) block += Tokens().literal('a').bytes();
      block += Tokens().end_marker().bytes();
      nlohmann::json record;
      if (c.condition == nullptr) {
        EXPECT_THROW(vrel::BlockEncode(record, block, info), std::out_of_range);
      } else if (*c.condition != '\0') {
        EXPECT_CHECK_FAILS(vrel::BlockEncode(record, block, info), c.condition);
      } else {
        const std::string coded = vrel::BlockEncode(record, block, info);
        const std::string expected = prefix.bytes() + Tokens().end_marker().bytes();
        EXPECT_EQ(decode(coded).tokens, expected);
      }
    }
    // A length token as the block's last token.
    nlohmann::json record;
    EXPECT_CHECK_FAILS(vrel::BlockEncode(record, prefix.bytes() + Tokens().raw(256).bytes(), info),
                       "++i < istr.length()/2");
  }
}

TEST(BlockEncode, TokensAfterTheEndMarkerAreNotCoded) {
  const std::string tokens = Tokens().literal('x').match(4, 1).end_marker().bytes();
  const vrel::HuffmanInfo info = vrel::HuffmanTable(tokens);
  nlohmann::json a, b;
  const std::string plain = vrel::BlockEncode(a, tokens, info);
  const std::string trailing =
      vrel::BlockEncode(b, tokens + Tokens().raw(900).raw(0).bytes(), info);
  EXPECT_EQ(plain, trailing);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a["block_token"], 3);
}

TEST(BlockDecode, RoundTripsAndAgreesWithTheTreeWalk) {
  std::vector<std::string> streams = {
      Tokens().end_marker().bytes(),
      Tokens().literal(0).literal(255).end_marker().bytes(),
      literals(5000) + Tokens().end_marker().bytes(),
      vrel_test::synthetic_tokens(30000, 3),
      vrel_test::lz77_tokens(vrel_test::generated_data(200000, 5)),
  };
  // Every distance once, with its extra bits.
  Tokens all;
  for (uint16_t d = 1; d <= 4095; ++d) all.match(static_cast<uint16_t>(3 + d % 256), d);
  streams.push_back(all.end_marker().bytes());
  for (const std::string& tokens : streams) {
    nlohmann::json record;
    const std::string block = encode(tokens, &record);
    const Decoded d = decode(block);
    EXPECT_TRUE(d.tokens == tokens);
    EXPECT_TRUE(d.record == record);
    const vrel_test::OracleBlock oracle = vrel_test::oracle_block_decode(block);
    EXPECT_TRUE(oracle.tokens == d.tokens);
    EXPECT_EQ(oracle.block_token, d.record["block_token"]);
  }
}

// Fibonacci counts give the longest codes the limits allow (22 literal/length
// bits, 15 distance-code bits), so decoding goes through every table level.
std::string deep_code_tokens() {
  std::vector<uint16_t> items;
  uint64_t a = 1, b = 1;
  for (uint16_t i = 0; i < 26; ++i) {
    for (uint64_t k = 0; k < a; ++k) items.push_back(static_cast<uint16_t>('A' + i));
    const uint64_t next = a + b;
    a = b;
    b = next;
  }
  std::vector<uint16_t> matches;
  a = 1, b = 1;
  for (uint16_t code = 0; code < 17; ++code) {
    for (uint64_t k = 0; k < a; ++k)
      matches.push_back(static_cast<uint16_t>(vrel::kDistBase[code] + k % 2));
    const uint64_t next = a + b;
    a = b;
    b = next;
  }
  std::mt19937 rng(5);
  std::shuffle(items.begin(), items.end(), rng);
  std::shuffle(matches.begin(), matches.end(), rng);
  Tokens t;
  for (uint16_t c : "deep codes") t.literal(c);  // enough history for distances up to 770
  for (int k = 0; k < 80; ++k) t.literal('x');
  for (size_t i = 0; i < std::max(items.size(), matches.size()); ++i) {
    if (i < items.size()) t.literal(items[i]);
    if (i < matches.size()) t.match(static_cast<uint16_t>(3 + i % 256), matches[i]);
  }
  return t.end_marker().bytes();
}

TEST(BlockDecode, DeepCodesUseEveryTableLevel) {
  const std::string tokens = deep_code_tokens();
  const vrel::HuffmanInfo info = vrel::HuffmanTable(tokens);
  size_t longest_literal = 0, longest_dist = 0;
  for (const auto& [symbol, code] : info.literal_codes)
    longest_literal = std::max(longest_literal, code.size());
  for (const auto& [symbol, code] : info.dist_codes)
    longest_dist = std::max(longest_dist, code.size());
  EXPECT_EQ(longest_literal, 22u);
  EXPECT_EQ(longest_dist, 15u);
  nlohmann::json record;
  const std::string block = encode(tokens, &record);
  const Decoded d = decode(block);
  EXPECT_TRUE(d.tokens == tokens);
  EXPECT_TRUE(d.record == record);
  EXPECT_TRUE(vrel_test::oracle_block_decode(block).tokens == tokens);
}

// Random payloads behind real headers (CRCs repaired): the decoder must give
// the oracle's tokens, or fail with the oracle's condition.
TEST(BlockDecode, RandomPayloadsBehaveLikeTheTreeWalk) {
  std::mt19937 rng(11);
  const std::vector<std::string> sources = {
      Tokens().literal(1).literal(2).literal(3).end_marker().bytes(),  // sparse literal code
      literals(100),                                                   // no distance table
      vrel_test::synthetic_tokens(3000, 8),
      vrel_test::lz77_tokens(vrel_test::generated_data(20000, 9)),
      deep_code_tokens(),
  };
  int failures = 0;
  for (const std::string& tokens : sources) {
    const std::string block = encode(tokens);
    for (int round = 0; round < 60; ++round) {
      std::string damaged = block.substr(0, 736);
      const size_t payload = 8 * (1 + rng() % 40);
      for (size_t k = 0; k < payload; ++k) damaged += static_cast<char>(rng());
      vrel_test::set_word(damaged, 0, static_cast<uint32_t>(payload - 1));
      if (round % 2) damaged[718] = static_cast<char>(0), damaged[719] = static_cast<char>(0);
      vrel_test::refresh_block_crcs(damaged, 0);
      std::optional<std::string> expected, actual;
      vrel_test::OracleBlock oracle;
      Decoded d;
      expected =
          vrel_test::failed_condition([&] { oracle = vrel_test::oracle_block_decode(damaged); });
      actual = vrel_test::failed_condition([&] { d = decode(damaged); });
      ASSERT_EQ(actual, expected) << "round " << round;
      if (expected) {
        ++failures;
        continue;
      }
      EXPECT_TRUE(d.tokens == oracle.tokens) << "round " << round;
      EXPECT_EQ(d.record["block_token"], oracle.block_token);
    }
  }
  EXPECT_GT(failures, 0);  // the sparse codes do meet missing children
}

// Damaged table indexes behind repaired CRCs: the codes they give may be
// prefixes of one another, equal, or beyond the distance alphabet. Decoding
// with the tables built straight from the codes must give the tree walk's
// tokens, or fail with the tree walk's condition.
TEST(BlockDecode, DamagedTableIndexesBehaveLikeTheTreeWalk) {
  std::mt19937 rng(17);
  const std::vector<std::string> sources = {
      Tokens().literal(1).literal(2).literal(3).end_marker().bytes(),
      vrel_test::synthetic_tokens(3000, 8),
      vrel_test::lz77_tokens(vrel_test::generated_data(20000, 9)),
      deep_code_tokens(),
  };
  int failures = 0, decoded = 0;
  for (const std::string& tokens : sources) {
    const std::string block = encode(tokens);
    for (int round = 0; round < 150; ++round) {
      std::string damaged = block;
      // A few bits of one table index (literal/length: header bits 128 to
      // 5439; distance: 5440 to 5887, the budget field excepted).
      const bool dist = round % 2 == 1;
      for (unsigned flips = 1 + rng() % 3; flips > 0; --flips) {
        size_t bit = dist ? 5440 + rng() % 448 : 128 + rng() % 5312;
        if (bit >= 5744 && bit < 5760) bit -= 16;
        damaged[bit / 8] = static_cast<char>(damaged[bit / 8] ^ (0x80 >> (bit % 8)));
      }
      vrel_test::refresh_block_crcs(damaged, 0);
      vrel_test::OracleBlock oracle;
      Decoded d;
      const std::optional<std::string> expected =
          vrel_test::failed_condition([&] { oracle = vrel_test::oracle_block_decode(damaged); });
      const std::optional<std::string> actual =
          vrel_test::failed_condition([&] { d = decode(damaged); });
      ASSERT_EQ(actual, expected) << "round " << round;
      if (expected) {
        ++failures;
        continue;
      }
      ++decoded;
      EXPECT_TRUE(d.tokens == oracle.tokens) << "round " << round;
      EXPECT_EQ(d.record["block_token"], oracle.block_token) << "round " << round;
    }
  }
  EXPECT_GT(failures, 0);
  EXPECT_GT(decoded, 0);
}

// Short literal codes make most table entries hold two literals; a budget
// that runs out on the first of such a pair must stop after it, like the walk.
TEST(BlockDecode, BudgetEndingInsideALiteralPair) {
  std::mt19937 rng(5);
  for (int round = 0; round < 8; ++round) {
    Tokens t;
    for (int i = 0; i < 20000 + round; ++i) t.literal(static_cast<uint16_t>('a' + rng() % 3));
    std::string block = encode(t.end_marker().bytes());
    ASSERT_EQ(budget_field(block), 4);
    block[718] = 0;  // budget field 0: 4096 of the 20000 and more symbols coded
    block[719] = 0;
    vrel_test::refresh_block_crcs(block, 0);
    const Decoded d = decode(block);
    const vrel_test::OracleBlock oracle = vrel_test::oracle_block_decode(block);
    EXPECT_EQ(d.record["block_token"], 4096);
    EXPECT_EQ(oracle.block_token, 4096u);
    EXPECT_TRUE(d.tokens == oracle.tokens) << "round " << round;
  }
}

TEST(BlockDecode, LengthTokenWithoutDistanceTable) {
  // Literal code {97: '0', 256: '1'} and no distance code: '1' then any bit fails.
  vrel::HuffmanInfo info;
  info.literal_codes = {{97, "0"}, {256, "1"}};
  nlohmann::json record;
  std::string block = vrel::BlockEncode(record, Tokens().literal(97).bytes(), info);
  block[736] = static_cast<char>(0x40);  // bits 0 1 0 ...: 'a', length token, then a bit
  vrel_test::refresh_block_crcs(block, 0);
  EXPECT_CHECK_FAILS(decode(block), "curr != nullptr");
  EXPECT_EQ(vrel_test::failed_condition([&] { vrel_test::oracle_block_decode(block); }),
            "curr != nullptr");
  // A length token as the very last bit ends the payload: no failure, it is
  // written without a distance and not counted.
  block[736 + 7] = static_cast<char>(0x01);
  block[736] = 0;
  vrel_test::refresh_block_crcs(block, 0);
  const Decoded d = decode(block);
  EXPECT_EQ(d.record["block_token"], 63);
  EXPECT_EQ(d.tokens.size(), 2u * 64);
  EXPECT_EQ(vrel_test::token_values(d.tokens).back(), 256);
}

TEST(BlockDecode, ChecksInOrder) {
  const std::string tokens = vrel_test::synthetic_tokens(500, 4);
  const std::string block = encode(tokens);
  EXPECT_CHECK_FAILS(decode(std::string_view(block).substr(0, 735)), "istr.size() >= 736");
  EXPECT_CHECK_FAILS(decode(std::string_view(block).substr(0, block.size() - 1)),
                     "istr.size() >= chead[0] + 737");
  // A longer view is fine: the extent comes from chead[0].
  EXPECT_TRUE(decode(block + "tail").tokens == tokens);
  // Bytes 8 to 15 do not matter.
  std::string words = block;
  for (size_t k = 8; k < 16; ++k) words[k] = static_cast<char>(0xA5);
  EXPECT_TRUE(decode(words).tokens == tokens);
  const char* payload_crc =
      "chead[1] == CRC::Calculate(istr.data()+736, chead[0]+1, CRC::CRC_32_MPEG2())";
  const char* header_crc = "CRC::Calculate(istr.data()+16, 720, CRC::CRC_8()) == 0";
  for (size_t at : {16u, 100u, 717u, 718u, 719u, 735u}) {
    std::string damaged = block;
    damaged[at] ^= 0x10;
    EXPECT_CHECK_FAILS(decode(damaged), header_crc);
    damaged[block.size() - 1] ^= 1;  // the payload is checked first
    EXPECT_CHECK_FAILS(decode(damaged), payload_crc);
  }
  std::string damaged = block;
  damaged[740] ^= 0x80;
  EXPECT_CHECK_FAILS(decode(damaged), payload_crc);
  // A distance table leaf with a code of 24 or more.
  std::string bad_dist = block;
  // Distance table1 starts at block bit 5760 (byte 720): first symbol field := 31.
  bad_dist[720] = static_cast<char>(bad_dist[720] | 0xF8);
  vrel_test::refresh_block_crcs(bad_dist, 0);
  EXPECT_CHECK_FAILS(decode(bad_dist), "data < 24");
}

TEST(DistanceTree, WidensLeavesIntoDistances) {
  vrel::DistanceTree(nullptr);
  // Codes 0..23 each at depth 5 (a complete-enough tree of 24 leaves, 8 unused paths).
  vrel::CodeMap codes;
  for (uint16_t c = 0; c < 24; ++c) {
    std::string code;
    for (int k = 4; k >= 0; --k) code += (c >> k) & 1 ? '1' : '0';
    codes[c] = code;
  }
  std::string index = vrel::HuffmanIndex(codes, 24, 15, 0);
  std::unique_ptr<vrel::MinHeapNode> tree = vrel::HuffmanTree(index, 24, 15, 0);
  vrel::DistanceTree(tree.get());
  for (uint16_t d = 1; d <= 4096; ++d) {
    const vrel::DistCode split(d);
    const vrel::MinHeapNode* node = tree.get();
    for (char c : codes[split.code] + split.extra)
      node = c == '0' ? node->left.get() : node->right.get();
    ASSERT_NE(node, nullptr);
    EXPECT_FALSE(node->left || node->right);
    EXPECT_EQ(node->symbol, d);
  }
  vrel::MinHeapNode bad;
  bad.left = std::make_unique<vrel::MinHeapNode>(24, 0);
  EXPECT_CHECK_FAILS(vrel::DistanceTree(&bad), "data < 24");
}

}  // namespace
