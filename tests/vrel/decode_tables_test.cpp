// Decoding tables built straight from the codes of a table index, against
// the tables the same walk finds in the decoding tree that HuffmanTree links
// from those codes: for sound codes, and for the codes a damaged index can
// give (prefixes of one another, equal codes, values with more digits than
// their length, symbols beyond the alphabet).
#include "vrel/decode_tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>

#include "huffman/huffman.h"

namespace {

using vrel::DecodeEntry;
using vrel::DecodeTable;
using vrel::IndexCodes;
using vrel::MinHeapNode;

// The tree HuffmanTree links from codes: ascending symbol order, a node at
// the end of each code takes the symbol, missing nodes are created on the way.
std::unique_ptr<MinHeapNode> tree_of(const IndexCodes& codes) {
  // Without codes there is no tree at all, not even a root; tree_table takes null for this case.
  if (codes.empty) return nullptr;
  auto root = std::make_unique<MinHeapNode>();
  for (size_t symbol = 0; symbol < codes.length.size(); ++symbol) {
    const unsigned len = codes.length[symbol];
    if (len == 0) continue;
    MinHeapNode* node = root.get();
    // Digits are read from bit len - 1 down to bit 0, so whatever the value carries above its
    // length is ignored: length 2 and value 1 go left, then right.
    for (unsigned k = len; k-- > 0;) {
      std::unique_ptr<MinHeapNode>& child =
          ((codes.value[symbol] >> k) & 1u) == 0 ? node->left : node->right;
      if (child == nullptr) child = std::make_unique<MinHeapNode>();
      node = child.get();
    }
    // A later symbol overwrites an earlier one with the same code. If the node has or later gets
    // children, the symbol stays on an inner node, where the table walk ignores it, so a longer
    // code wins over its prefix.
    node->symbol = static_cast<uint16_t>(symbol);
  }
  return root;
}

bool is_leaf(const MinHeapNode* node) { return !node->left && !node->right; }

// Digits on the longest path below node; a missing node and a leaf both count 0.
unsigned height(const MinHeapNode* node) {
  if (node == nullptr || is_leaf(node)) return 0;
  return 1 + std::max(height(node->left.get()), height(node->right.get()));
}

// The oracle: the tables read off the tree node by node.
class TreeTables {
 public:
  TreeTables(DecodeTable& table, unsigned sub_bits, uint32_t limit)
      : table_(table), sub_bits_(sub_bits), limit_(limit) {}

  // Appends a level of 2^bits entries for the subtree under node and returns its number. The space
  // is taken before the walk, so nested levels land behind it and are numbered in the order they
  // are met.
  uint16_t add_level(const MinHeapNode* node, unsigned bits) {
    const auto id = static_cast<uint16_t>(table_.levels.size());
    const auto offset = static_cast<uint32_t>(table_.entries.size());
    table_.levels.push_back({offset, bits});
    table_.entries.resize(offset + (size_t{1} << bits));
    fill(node, id, 0, 0);
    return id;
  }

 private:
  // Writes entry to every index that starts with the depth digits of path. In a 10-bit level, path
  // 01 at depth 2 leaves a span of 8, so it covers the 256 entries from 256 on.
  void fill_range(uint16_t id, uint32_t path, unsigned depth, DecodeEntry entry) {
    const unsigned span = table_.levels[id].bits - depth;
    const size_t first = table_.levels[id].offset + (size_t{path} << span);
    std::fill_n(table_.entries.begin() + first, size_t{1} << span, entry);
  }

  // Node must be an inner node, and depth counts digits within this level. It restarts at 0 in a
  // subtable, so an entry's length is what its own level consumes, not the whole code.
  void fill(const MinHeapNode* node, uint16_t id, unsigned depth, uint32_t path) {
    for (unsigned bit = 0; bit < 2; ++bit) {
      const MinHeapNode* child = bit ? node->right.get() : node->left.get();
      const uint32_t child_path = path * 2 + bit;
      const auto length = static_cast<uint8_t>(depth + 1);
      if (child == nullptr) {
        fill_range(id, child_path, depth + 1, {0, length, vrel::kDecodeMissing});
      } else if (is_leaf(child)) {
        const uint8_t kind = child->symbol < limit_ ? vrel::kDecodeLeaf : vrel::kDecodeInvalid;
        fill_range(id, child_path, depth + 1, {child->symbol, length, kind});
      } else if (depth + 1 == table_.levels[id].bits) {
        // A subtable is no wider than its subtree needs. With 10 root bits, a 22-digit code leaves
        // a height of 12, split into two levels of 6. The number is kept in a local because
        // add_level grows the entries, and the slot may be addressed only afterwards.
        const uint16_t sub = add_level(child, std::min(height(child), sub_bits_));
        table_.entries[table_.levels[id].offset + child_path] = {sub, length,
                                                                 vrel::kDecodeSubtable};
      } else {
        fill(child, id, depth + 1, child_path);
      }
    }
  }

  DecodeTable& table_;
  unsigned sub_bits_;
  uint32_t limit_;
};

DecodeTable tree_table(const MinHeapNode* root, unsigned root_bits, unsigned sub_bits,
                       uint32_t limit) {
  DecodeTable table;
  // A root without children comes from codes that are not marked empty but have only zero lengths.
  // Both cases give one level of missing entries and a height of 1, where height() would return 0.
  if (root == nullptr || is_leaf(root)) {
    table.levels.push_back({0, root_bits});
    table.entries.assign(size_t{1} << root_bits, DecodeEntry{0, 1, vrel::kDecodeMissing});
    table.height = 1;
    return table;
  }
  table.height = height(root);
  TreeTables(table, sub_bits, limit).add_level(root, root_bits);
  return table;
}

void expect_same_tables(const IndexCodes& codes, unsigned root_bits, unsigned sub_bits,
                        uint32_t limit) {
  const std::unique_ptr<MinHeapNode> tree = tree_of(codes);
  const DecodeTable expected = tree_table(tree.get(), root_bits, sub_bits, limit);
  const DecodeTable actual = vrel::build_decode_table(codes, root_bits, sub_bits, limit);
  // The sizes are asserted ahead of the loops, so a mismatch leaves this function before anything
  // is indexed out of range.
  ASSERT_EQ(actual.height, expected.height);
  ASSERT_EQ(actual.levels.size(), expected.levels.size());
  for (size_t k = 0; k < expected.levels.size(); ++k) {
    ASSERT_EQ(actual.levels[k].offset, expected.levels[k].offset) << "level " << k;
    ASSERT_EQ(actual.levels[k].bits, expected.levels[k].bits) << "level " << k;
  }
  ASSERT_EQ(actual.entries.size(), expected.entries.size());
  // The oracle leaves its own invalid flag alone, so the expected one is gathered from its
  // entries: set as soon as one symbol reaches the limit.
  bool invalid = false;
  for (size_t k = 0; k < expected.entries.size(); ++k) {
    const DecodeEntry a = actual.entries[k], e = expected.entries[k];
    ASSERT_EQ(a.kind, e.kind) << "entry " << k;
    ASSERT_EQ(a.length, e.length) << "entry " << k;
    ASSERT_EQ(a.value, e.value) << "entry " << k;
    invalid = invalid || e.kind == vrel::kDecodeInvalid;
  }
  EXPECT_EQ(actual.invalid, invalid);
  EXPECT_EQ(actual.empty, codes.empty);
}

// Codes with all lengths zero, meaning no symbol has one. Callers clear empty themselves once they
// set a length, since tree_of looks at that flag first.
IndexCodes codes_of(size_t symbols) {
  IndexCodes codes;
  codes.length.assign(symbols, 0);
  codes.value.assign(symbols, 0);
  return codes;
}

TEST(DecodeTables, SoundCodesAsTheTreeHoldsThem) {
  std::mt19937 rng(3);
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const size_t alphabet = round % 2 ? 512 : 24;
    const size_t limit = round % 2 ? 22 : 15;
    vrel::CountMap counts;
    const size_t used = 1 + rng() % alphabet;
    for (size_t k = 0; k < used; ++k) {
      // Repeated symbols overwrite their count, so fewer than used may remain. Every third round
      // draws counts from 1 to 3, which makes many ties.
      counts[static_cast<uint16_t>(rng() % alphabet)] = 1 + (round % 3 == 0 ? rng() % 3 : rng());
    }
    const vrel::CodeMap map = vrel::HuffmanCodes(counts, limit);
    const size_t code_bit = round % 2 ? 23 : 15;
    const size_t max_code_bit = round % 2 ? 22 : 0;
    const std::string index = vrel::HuffmanIndex(map, alphabet, code_bit, max_code_bit);
    const IndexCodes codes =
        vrel::HuffmanTree(index, alphabet, code_bit, max_code_bit, vrel::CodesOnly{});
    // The limit equals the alphabet, so no symbol is invalid here. Codes may be up to 15 or 22
    // digits long, beyond the 10 or 12 root bits, which lets subtables occur.
    expect_same_tables(codes, round % 2 ? 12 : 10, 6, static_cast<uint32_t>(alphabet));
  }
}

// Codes no sound index gives: random lengths and values, so that codes fall
// on each other's paths, coincide or carry digits beyond their length.
TEST(DecodeTables, DamagedCodesAsTheTreeHoldsThem) {
  std::mt19937 rng(5);
  for (int round = 0; round < 400; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const size_t symbols = round % 2 ? 512 : 32;
    // Up to 4 digits crowd the codes onto few paths, up to 9 still fit the root level, and up to
    // 22 reach into subtables.
    const unsigned longest = round % 3 == 0 ? 4 : round % 3 == 1 ? 9 : 22;
    IndexCodes codes = codes_of(symbols);
    for (unsigned k = 1 + rng() % 40; k > 0; --k) {
      const size_t symbol = rng() % symbols;
      codes.length[symbol] = static_cast<uint8_t>(1 + rng() % longest);
      // The random shift varies the magnitude: large values have digits beyond the length, small
      // ones begin with zeros and share the leftmost paths.
      codes.value[symbol] = static_cast<uint32_t>(rng()) >> (rng() % 32);
      codes.empty = false;
    }
    // Symbols from 24 on exceed the limit and must come out invalid. Choosing the root width by
    // round % 4 lets both symbol counts meet both widths.
    expect_same_tables(codes, round % 4 < 2 ? 10 : 12, 6, 24);
  }
  // No code at all.
  expect_same_tables(codes_of(24), 10, 6, 24);
  // Equal codes: the largest symbol holds the leaf.
  IndexCodes equal = codes_of(24);
  // Symbols 3 and 9 share code 01 and symbol 5 has 10, so paths 00 and 11 stay missing.
  equal.length[3] = equal.length[9] = equal.length[5] = 2;
  equal.value[3] = equal.value[9] = 1;
  equal.value[5] = 2;
  equal.empty = false;
  expect_same_tables(equal, 10, 6, 24);
  // Checked without the oracle as well: 01 followed by eight zero digits is index 256, the first
  // entry of that code's range.
  EXPECT_EQ(vrel::build_decode_table(equal, 10, 6, 24).entries[1 << 8].value, 9);
}

}  // namespace
