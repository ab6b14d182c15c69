// Builds multi-level decoding tables from a code tree by one traversal:
// every leaf or missing child at depth d of a level of b bits fills the
// 2^(b-d) consecutive entries whose index starts with its path.
#include "vrel/decode_tables.h"

#include <algorithm>

#include "common/format.h"

namespace vrel {

namespace {

bool is_leaf(const MinHeapNode* node) { return !node->left && !node->right; }

unsigned height(const MinHeapNode* node) {
  if (node == nullptr || is_leaf(node)) return 0;
  // A missing child still costs the bit that leads to it.
  return 1 + std::max(height(node->left.get()), height(node->right.get()));
}

class Builder {
 public:
  Builder(DecodeTable& table, unsigned sub_bits, uint32_t symbol_limit)
      : table_(table), sub_bits_(sub_bits), symbol_limit_(symbol_limit) {}

  // Adds a level of `bits` bits for the inner node `node`; returns its id.
  uint16_t add_level(const MinHeapNode* node, unsigned bits) {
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

  // node is an inner node at depth `depth` (< bits) of level id, reached by path.
  void fill(const MinHeapNode* node, uint16_t id, unsigned depth, uint32_t path) {
    for (unsigned bit = 0; bit < 2; ++bit) {
      const MinHeapNode* child = bit ? node->right.get() : node->left.get();
      const uint32_t child_path = path * 2 + bit;
      const unsigned child_depth = depth + 1;
      const auto length = static_cast<uint8_t>(child_depth);
      if (child == nullptr) {
        fill_range(id, child_path, child_depth, {0, length, kDecodeMissing});
      } else if (is_leaf(child)) {
        const bool valid = child->symbol < symbol_limit_;
        fill_range(id, child_path, child_depth,
                   {child->symbol, length, valid ? kDecodeLeaf : kDecodeInvalid});
      } else if (child_depth == table_.levels[id].bits) {
        const uint16_t sub = add_level(child, std::min(height(child), sub_bits_));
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

DecodeTable build_decode_table(const MinHeapNode* root, unsigned root_bits, unsigned sub_bits,
                               uint32_t symbol_limit) {
  DecodeTable table;
  if (root == nullptr || is_leaf(root)) {
    // No tree (or a bare root): the first bit already has nowhere to go.
    table.levels.push_back({0, root_bits});
    table.entries.assign(size_t{1} << root_bits, DecodeEntry{0, 1, kDecodeMissing});
    table.height = 1;
    return table;
  }
  table.height = height(root);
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
    entry = {entry.value, static_cast<uint8_t>(entry.length + code.length + extra),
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
