// Valid containers that vrel's encoder never writes, coded with the library's
// block writer and code tables chosen by hand.
//
// What the format allows beyond the encoder's habits: any canonical code of
// at most 22 (literal/length) or 15 (distance) bits, complete or not, with
// codes for symbols that never occur; a block of any symbol count, which
// stops on its budget ((field + 1) * 4096 symbols), at its end marker or
// where its payload ends (a payload without padding bits, or the padding
// would decode as codes); a budget field larger than the block needs; bits
// after the end marker, which are never decoded; consecutive blocks whose
// cumulative length stays below the next multiple of 8 and so share their
// checkpoint.
#include <algorithm>
#include <stdexcept>

#include "common/format.h"
#include "inspect/vectors/block_builder.h"
#include "inspect/vectors/vector_set.h"
#include "lz77/lz77.h"
#include "optimizers/dist_code.h"

namespace vrel::inspect::vectors {

namespace {

using Order = std::vector<std::pair<uint16_t, unsigned>>;

// The last distance of each code below 23, and 4095 for code 23.
std::vector<unsigned> last_distances() {
  std::vector<unsigned> out;
  for (unsigned c = 0; c < kDistCodeCount; ++c) {
    const unsigned last = kDistBase[c] + (1u << dist_extra_bits(c)) - 1;
    out.push_back(std::min<unsigned>(last, kMaxOffset));
  }
  return out;
}

struct Plan {
  std::vector<BuiltBlock> blocks;
  std::string tokens;  // the whole stream the blocks decode to
};

void add_block(Plan& plan, const Tokens& tokens, const CodeMap& literal, const CodeMap& dist) {
  BuiltBlock block;
  block.bytes = code_block(tokens.bytes(), literal, dist);
  block.origin_size =
      static_cast<uint32_t>(decompress_to_string(plan.tokens + tokens.bytes(), kMaxOffset).size() -
                            decompress_to_string(plan.tokens, kMaxOffset).size());
  plan.tokens += tokens.bytes();
  plan.blocks.push_back(std::move(block));
}

Vector finish(std::string name, std::string corner, Plan& plan) {
  Vector v;
  v.name = std::move(name);
  v.family = Family::kValid;
  v.corner = std::move(corner);
  v.tokens = plan.tokens;
  v.data = decompress_to_string(plan.tokens, kMaxOffset);
  v.input = assemble(plan.blocks, v.data);
  const Decoded decoded = decode_like_command(v.input);
  if (decoded.failure || decoded.tokens != v.tokens || decoded.data != v.data) {
    throw std::runtime_error("valid vector " + v.name +
                             " does not decode as planned: " + decoded.message);
  }
  return v;
}

// 4096 literals (every byte value 16 times) in a block that ends on its
// budget, then a match of every length 3..258 whose distances run through
// the last distance of every code, and the end marker; flat 9-bit literal
// codes and flat 5-bit distance codes (an incomplete code).
Vector every_symbol() {
  Plan plan;
  const CodeMap literal = flat_code(kSymbolLimit, 9);
  const CodeMap dist = flat_code(kDistCodeCount, 5);
  Tokens first;
  for (unsigned i = 0; i < kBlockUnit; ++i) first.literal(static_cast<uint8_t>(i * 7 + i / 256));
  add_block(plan, first, literal, dist);
  Tokens second;
  const std::vector<unsigned> distances = last_distances();
  for (unsigned length = MIN_LA_SIZE; length <= MAX_LA_SIZE; ++length) {
    second.match(length, distances[length % distances.size()]);
  }
  for (unsigned c = 0; c < kDistCodeCount; ++c) second.match(MIN_LA_SIZE, kDistBase[c]);
  second.end_marker();
  add_block(plan, second, literal, dist);
  return finish("every-symbol",
                "every literal, every length token 256..511, every distance code at its first "
                "and last distance; flat codes that are not Huffman-optimal; a block ending "
                "exactly on its budget",
                plan);
}

// Literal/length codes of every length 1..22 and distance codes of every
// length 1..15, each symbol used; the lengths go to the symbols in an order
// the seed picks.
Vector long_codes(Rng& rng) {
  std::vector<uint16_t> literal_symbols;
  for (uint16_t s = 'A'; s < 'A' + 12; ++s) literal_symbols.push_back(s);
  for (uint16_t s = kFirstLengthToken; s < kFirstLengthToken + 11; ++s)
    literal_symbols.push_back(s);
  std::vector<uint16_t> dist_symbols;
  for (uint16_t c = 0; c < 15; ++c) dist_symbols.push_back(c);
  dist_symbols.push_back(kDistCodeCount - 1);  // the end marker's code
  const auto shuffle = [&rng](std::vector<uint16_t>& v) {
    for (size_t i = v.size(); i > 1; --i)
      std::swap(v[i - 1], v[rng.below(static_cast<uint32_t>(i))]);
  };
  shuffle(literal_symbols);
  shuffle(dist_symbols);
  Order literal_order;
  for (size_t i = 0; i < literal_symbols.size(); ++i) {
    literal_order.emplace_back(
        literal_symbols[i], static_cast<unsigned>(std::min<size_t>(i + 1, kLiteralMaxCodeLength)));
  }
  Order dist_order;
  for (size_t i = 0; i < dist_symbols.size(); ++i) {
    dist_order.emplace_back(dist_symbols[i],
                            static_cast<unsigned>(std::min<size_t>(i + 1, kDistMaxCodeLength)));
  }
  const CodeMap literal = canonical_codes(literal_order);
  const CodeMap dist = canonical_codes(dist_order);
  Tokens tokens;
  for (unsigned round = 0; round < 20; ++round) {
    for (uint16_t s = 'A'; s < 'A' + 12; ++s) tokens.literal(static_cast<uint8_t>(s));
  }
  const std::vector<unsigned> distances = last_distances();
  for (unsigned length = 3; length < 3 + 11; ++length) {
    for (unsigned c = 0; c < 15; ++c) tokens.match(length, distances[c]);
  }
  tokens.end_marker();
  Plan plan;
  add_block(plan, tokens, literal, dist);
  return finish("long-codes",
                "literal/length code lengths 1 to 22 and distance code lengths 1 to 15 in one "
                "block, complete codes of the longest lengths",
                plan);
}

// Items of a small block with flat codes, with literals added until the
// payload fills whole 64-bit words (so no padding is decoded).
Tokens word_filling_items(Rng& rng, unsigned matches) {
  Tokens tokens;
  unsigned bits = 0;
  for (unsigned i = 0; i < matches; ++i) {
    const unsigned distance = 1 + rng.below(64);
    tokens.match(3 + rng.below(256), distance);
    bits += 9 + 5 + dist_extra_bits(DistCode(static_cast<uint16_t>(distance)).code);
  }
  while (bits % kPayloadWordBits != 0) {
    tokens.literal(static_cast<uint8_t>(rng.below(256)));
    bits += 9;
  }
  return tokens;
}

// Blocks of a few symbols that stop where their payload ends, two of four
// bytes each (16-bit codes: one 64-bit word) of which the first shares the
// checkpoint of the block before, and a last block holding the end marker
// alone, which shares the checkpoint of the block before it too.
Vector small_blocks(Rng& rng) {
  Plan plan;
  const CodeMap literal = flat_code(kSymbolLimit, 9);
  const CodeMap dist = flat_code(kDistCodeCount, 5);
  Tokens first;
  for (unsigned i = 0; i < 64; ++i) first.literal(static_cast<uint8_t>(rng.below(256)));
  add_block(plan, first, literal, dist);
  const CodeMap four = canonical_codes({{'w', 16}, {'x', 16}, {'y', 16}, {'z', 16}});
  for (int k = 0; k < 2; ++k) {
    Tokens tokens;
    for (char c : std::string("wxyz")) tokens.literal(static_cast<uint8_t>(c));
    add_block(plan, tokens, four, {});
  }
  for (unsigned matches = 1; matches <= 4; ++matches) {
    add_block(plan, word_filling_items(rng, matches), literal, dist);
  }
  Tokens last;
  last.end_marker();
  add_block(plan, last, canonical_codes({{kFirstLengthToken, 1}}),
            canonical_codes({{kDistCodeCount - 1, 1}}));
  return finish("small-blocks",
                "blocks of a few symbols without end marker that stop where their payload ends, "
                "checkpoints shared by consecutive blocks, a block of the end marker alone, "
                "one-code tables",
                plan);
}

// A block whose budget field allows 512 units though it holds a few hundred
// symbols, and whose payload goes on after the end marker with the codes of
// more items.
Vector after_end(Rng& rng) {
  const CodeMap literal = flat_code(kSymbolLimit, 9);
  const CodeMap dist = flat_code(kDistCodeCount, 5);
  Tokens tokens;
  for (unsigned i = 0; i < 300; ++i) tokens.literal(static_cast<uint8_t>(rng.below(16) + 'a'));
  for (unsigned i = 0; i < 40; ++i) tokens.match(3 + rng.below(256), 1 + rng.below(300));
  tokens.end_marker();
  Tokens more;
  for (unsigned i = 0; i < 30; ++i) more.literal(static_cast<uint8_t>(rng.below(256)));
  more.match(258, 1);
  more.end_marker();
  Plan plan;
  add_block(plan, tokens, literal, dist);
  std::string& block = plan.blocks.back().bytes;
  set_payload(block, payload_bits(tokens.bytes(), literal, dist) +
                         payload_bits(more.bytes(), literal, dist));
  set_budget_field(block, kMaxBlockUnits - 1);
  return finish("after-end",
                "codes after the end marker, which are never decoded; a budget field of 511 in a "
                "block of a few hundred symbols",
                plan);
}

// A random canonical code over symbols (lengths drawn from the shortest
// that fits them all up to max_length, so the code never overflows).
CodeMap random_code(Rng& rng, std::vector<uint16_t> symbols, unsigned max_length) {
  for (size_t i = symbols.size(); i > 1; --i) {
    std::swap(symbols[i - 1], symbols[rng.below(static_cast<uint32_t>(i))]);
  }
  unsigned least = 1;
  while ((size_t{1} << least) < symbols.size()) ++least;
  std::vector<unsigned> lengths;
  for (size_t i = 0; i < symbols.size(); ++i) {
    lengths.push_back(least + rng.below(max_length - least + 1));
  }
  std::sort(lengths.begin(), lengths.end());
  Order order;
  for (size_t i = 0; i < symbols.size(); ++i) order.emplace_back(symbols[i], lengths[i]);
  return canonical_codes(order);
}

// One block of random items (matches only within the bytes produced) with
// random codes for every symbol that occurs and a few that do not.
Vector random_block(Rng& rng, const std::string& name, unsigned items) {
  Tokens tokens;
  std::vector<bool> literal_used(kSymbolLimit, false), dist_used(kDistCodeCount, false);
  size_t bytes = 0;
  for (unsigned i = 0; i < items; ++i) {
    if (bytes < 8 || rng.below(3) == 0) {
      const auto byte = static_cast<uint8_t>(rng.below(256));
      tokens.literal(byte);
      literal_used[byte] = true;
      ++bytes;
    } else {
      const unsigned length = 3 + rng.below(256);
      const auto distance = static_cast<uint16_t>(
          1 + rng.below(static_cast<uint32_t>(std::min<size_t>(bytes, kMaxOffset))));
      tokens.match(length, distance);
      literal_used[length + kLengthTokenBias] = true;
      dist_used[DistCode(distance).code] = true;
      bytes += length;
    }
  }
  tokens.end_marker();
  literal_used[kFirstLengthToken] = true;
  dist_used[kDistCodeCount - 1] = true;
  for (unsigned k = 0; k < 8; ++k) literal_used[rng.below(kSymbolLimit)] = true;
  std::vector<uint16_t> literal_symbols, dist_symbols;
  for (uint16_t s = 0; s < kSymbolLimit; ++s) {
    if (literal_used[s]) literal_symbols.push_back(s);
  }
  for (uint16_t s = 0; s < kDistCodeCount; ++s) {
    if (dist_used[s]) dist_symbols.push_back(s);
  }
  Plan plan;
  add_block(plan, tokens, random_code(rng, literal_symbols, kLiteralMaxCodeLength),
            random_code(rng, dist_symbols, kDistMaxCodeLength));
  return finish(name, "random canonical codes with codes for unused symbols, random items", plan);
}

}  // namespace

std::vector<Vector> valid_vectors(Rng& rng, Scale scale) {
  std::vector<Vector> out;
  out.push_back(every_symbol());
  out.push_back(long_codes(rng));
  out.push_back(small_blocks(rng));
  out.push_back(after_end(rng));
  out.push_back(random_block(rng, "random-block", 2000));
  if (scale == Scale::kFull) {
    out.push_back(random_block(rng, "random-large", 1500000));
  }
  return out;
}

}  // namespace vrel::inspect::vectors
