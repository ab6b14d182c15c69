// Builds multi-level decoding tables straight from the codes of a table
// index: the codes, sorted by their bits, are split bit by bit the way the
// tree's nodes would split them, and every leaf or missing child at depth d
// of a level of b bits fills the 2^(b-d) consecutive entries whose index
// starts with its path.
#include "vrel/decode_tables.h"

#include <algorithm>

#include "common/format.h"

namespace vrel {

namespace {

constexpr unsigned kPathBits = 64;

// A code with its bits at the top of a 64-bit word.
struct Code {
  uint64_t bits;
  uint8_t length;
  uint16_t symbol;
};

// The codes by their bits, then their length (a code before the longer codes
// it is a prefix of), then their symbol.
std::vector<Code> sorted_codes(const IndexCodes& codes) {
  std::vector<Code> sorted;
  for (size_t symbol = 0; symbol < codes.length.size(); ++symbol) {
    const unsigned length = codes.length[symbol];
    if (length == 0) continue;
    // Only the code's own `length` digits count (a damaged index may give a
    // value with more).
    const uint64_t value = codes.value[symbol] & ((uint64_t{1} << length) - 1);
    sorted.push_back({value << (kPathBits - length), static_cast<uint8_t>(length),
                      static_cast<uint16_t>(symbol)});
  }
  std::sort(sorted.begin(), sorted.end(), [](const Code& a, const Code& b) {
    if (a.bits != b.bits) return a.bits < b.bits;
    if (a.length != b.length) return a.length < b.length;
    return a.symbol < b.symbol;
  });
  return sorted;
}

// A node of the tree the codes form: the codes that start with its path, the
// path being `depth` bits long. It has children when one of its codes is
// longer than its path (the codes as long as the path then sort first and
// are lost, as the tree loses them); otherwise it is a leaf and its symbol
// the last code's.
struct Node {
  const Code* first;
  const Code* last;  // one past
  unsigned depth;

  bool empty() const { return first == last; }
  bool leaf() const { return (last - 1)->length == depth; }
  // The longest path below it, in bits (a missing child costs its bit too).
  unsigned height() const {
    unsigned longest = depth;
    for (const Code* c = first; c != last; ++c) longest = std::max<unsigned>(longest, c->length);
    return longest - depth;
  }
  // The children of an inner node: left (bit 0) and right (bit 1).
  void children(Node& left, Node& right) const {
    const Code* start = first;
    while (start != last && start->length == depth) ++start;
    const Code* split = std::partition_point(
        start, last, [&](const Code& c) { return ((c.bits >> (kPathBits - 1 - depth)) & 1) == 0; });
    left = {start, split, depth + 1};
    right = {split, last, depth + 1};
  }
};

class Builder {
 public:
  Builder(DecodeTable& table, unsigned sub_bits, uint32_t symbol_limit)
      : table_(table), sub_bits_(sub_bits), symbol_limit_(symbol_limit) {}

  // Adds a level of `bits` bits for the inner node `node`; returns its id.
  uint16_t add_level(const Node& node, unsigned bits) {
    const auto id = static_cast<uint16_t>(table_.levels.size());
    const auto offset = static_cast<uint32_t>(table_.entries.size());
    table_.levels.push_back({offset, bits});
    table_.entries.resize(offset + (size_t{1} << bits));
    fill(node, id, 0, 0);
    return id;
  }

 private:
  void fill_range(uint16_t id, uint32_t path, unsigned depth, DecodeEntry entry) {
    const DecodeLevel level = table_.levels[id];
    const unsigned span = level.bits - depth;
    const size_t first = level.offset + (size_t{path} << span);
    std::fill_n(table_.entries.begin() + first, size_t{1} << span, entry);
  }

  // node is an inner node at depth `depth` (< bits) of level id, reached by
  // path within the level.
  void fill(const Node& node, uint16_t id, unsigned depth, uint32_t path) {
    Node children[2];
    node.children(children[0], children[1]);
    for (unsigned bit = 0; bit < 2; ++bit) {
      const Node& child = children[bit];
      const uint32_t child_path = path * 2 + bit;
      const unsigned child_depth = depth + 1;
      const auto length = static_cast<uint8_t>(child_depth);
      if (child.empty()) {
        fill_range(id, child_path, child_depth, {0, length, kDecodeMissing});
      } else if (child.leaf()) {
        const uint16_t symbol = (child.last - 1)->symbol;
        const bool valid = symbol < symbol_limit_;
        if (!valid && !table_.invalid) {
          table_.invalid = true;
          table_.invalid_symbol = symbol;
        }
        fill_range(id, child_path, child_depth,
                   {symbol, length, valid ? kDecodeLeaf : kDecodeInvalid});
      } else if (child_depth == table_.levels[id].bits) {
        const uint16_t sub = add_level(child, std::min(child.height(), sub_bits_));
        table_.entries[table_.levels[id].offset + child_path] = {sub, length, kDecodeSubtable};
      } else {
        fill(child, id, child_depth, child_path);
      }
    }
  }

  DecodeTable& table_;
  unsigned sub_bits_;
  uint32_t symbol_limit_;
};

}  // namespace

DecodeTable build_decode_table(const IndexCodes& codes, unsigned root_bits, unsigned sub_bits,
                               uint32_t symbol_limit) {
  DecodeTable table;
  const std::vector<Code> sorted = sorted_codes(codes);
  if (sorted.empty()) {
    // No tree: the first bit already has nowhere to go.
    table.levels.push_back({0, root_bits});
    table.entries.assign(size_t{1} << root_bits, DecodeEntry{0, 1, kDecodeMissing});
    table.height = 1;
    table.empty = true;
    return table;
  }
  const Node root{sorted.data(), sorted.data() + sorted.size(), 0};
  table.height = root.height();
  Builder(table, sub_bits, symbol_limit).add_level(root, root_bits);
  return table;
}

void fuse_distance_codes(DecodeTable& literal, const DecodeTable& dist) {
  const unsigned bits = literal.levels[0].bits;
  const unsigned dist_bits = dist.levels[0].bits;
  const uint32_t mask = (uint32_t{1} << bits) - 1;
  for (uint32_t index = 0; index <= mask; ++index) {
    DecodeEntry& entry = literal.entries[index];
    if (entry.kind == kDecodeLeaf && entry.value < kFirstLengthToken) {
      entry.kind = kDecodeLiteral;
      continue;
    }
    if (entry.kind != kDecodeLeaf || entry.value < kFirstLengthToken || entry.length >= bits)
      continue;
    const unsigned rest_bits = bits - entry.length;
    const uint32_t rest = (index << entry.length) & mask;  // the following bits, then zeros
    const uint32_t dist_index =
        bits >= dist_bits ? rest >> (bits - dist_bits) : rest << (dist_bits - bits);
    const DecodeEntry code = dist.entries[dist_index];
    if (code.kind != kDecodeLeaf || code.length > rest_bits) continue;
    const unsigned extra = dist_extra_bits(code.value);
    entry = {static_cast<uint16_t>(entry.value | entry.length << kFusedTokenBits),
             static_cast<uint8_t>(entry.length + code.length + extra),
             static_cast<uint8_t>(kDecodeMatch + code.value)};
  }
}

void pair_literals(DecodeTable& literal) {
  const unsigned bits = literal.levels[0].bits;
  const uint32_t mask = (uint32_t{1} << bits) - 1;
  const std::vector<DecodeEntry> root(literal.entries.begin(),
                                      literal.entries.begin() + (size_t{1} << bits));
  for (uint32_t index = 0; index <= mask; ++index) {
    const DecodeEntry first = root[index];
    if (first.kind != kDecodeLiteral) continue;
    const DecodeEntry second = root[(index << first.length) & mask];  // following bits, then zeros
    DecodeEntry& entry = literal.entries[index];
    entry.kind = static_cast<uint8_t>(kDecodePair + first.length);
    if (second.kind != kDecodeLiteral || first.length + second.length > bits) continue;
    entry.kind = static_cast<uint8_t>(2 * kDecodePair + first.length);
    entry.value = static_cast<uint16_t>(first.value | second.value << 8);
    entry.length = static_cast<uint8_t>(first.length + second.length);
  }
}

}  // namespace vrel
