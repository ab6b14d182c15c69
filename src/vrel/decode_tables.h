// Lookup tables that decode a block's codes several bits at a time, built
// straight from the codes a table index describes (HuffmanTree with
// CodesOnly).
//
// A table level indexed by the next `bits` bits (most significant first)
// tells, for every bit pattern, what the bit-by-bit walk of the decoding tree
// (the tree HuffmanTree links from the same codes) would meet first: a leaf
// after `length` bits, a missing child at bit `length` (the walk's
// "curr != nullptr" failure), or, for paths still inside the tree after
// `bits` bits, the subtable that continues from that node. A code that is a
// prefix of another is an inner node, never a leaf, and of equal codes the
// largest symbol is the leaf's (the tree links codes in ascending symbol
// order). The results are exact as long as the bits looked up hold the whole
// path: a decoder that has fewer bits left compares `length` (or the used
// count of lookup) with the bits it has, since the zero bits it looks up
// beyond them may lead anywhere.
#pragma once

#include <cstdint>
#include <vector>

#include "huffman/huffman.h"

namespace vrel {

// One table entry, 32 bits:
//
//    31        24 23        16 15                             0
//   +------------+------------+--------------------------------+
//   |    kind    |   length   |             value              |
//   +------------+------------+--------------------------------+
//
//   kind                       length                value
//   0  kDecodeLeaf             code bits (this level) the symbol
//   1  kDecodeSubtable         bits (this level)      the subtable's level id
//   2  kDecodeMissing          the bit (1-based) that has no child; value 0
//   3  kDecodeInvalid          code bits (this level) a symbol beyond the alphabet
//   8 + c     fused match      both codes and the    bits 0-8: the length token,
//   (c < 24)  (literal root)   extra bits of c       bits 9-12: its code's bits
//   32 + n    one literal      n, its code's bits    bits 0-7: the literal
//   (n < 32)  (literal root)
//   64 + n    two literals     both codes' bits      bits 0-7: the first (of n bits),
//   (n < 32)  (literal root)                         bits 8-15: the second
//
// Only the root level of the literal/length table holds the last three kinds
// (fuse_distance_codes and pair_literals make them); so kind / kDecodePair is
// the number of literals an entry holds and kind % kDecodePair the first
// code's bits, and a decoder needs no branch to tell one literal from two.
enum DecodeKind : uint8_t {
  kDecodeLeaf = 0,
  kDecodeSubtable = 1,
  kDecodeMissing = 2,
  kDecodeInvalid = 3,
  kDecodeLiteral = 4,  // a root leaf below 256, while the tables are built
};
inline constexpr uint8_t kDecodeMatch = 8;
inline constexpr uint8_t kDecodePair = 32;
// The fields of a fused match's value.
inline constexpr unsigned kFusedTokenBits = 9;
inline constexpr uint16_t kFusedTokenMask = (1u << kFusedTokenBits) - 1;

struct DecodeEntry {
  uint16_t value;
  uint8_t length;
  uint8_t kind;
};

struct DecodeLevel {
  uint32_t offset;  // first entry of this level in DecodeTable::entries
  uint32_t bits;    // index width
};

struct DecodeTable {
  std::vector<DecodeEntry> entries;
  std::vector<DecodeLevel> levels;  // levels[0] is the root level
  unsigned height = 0;              // longest path from the root, in bits
  bool empty = false;               // no code at all (no tree to walk)
  bool invalid = false;             // some leaf holds a symbol beyond the alphabet
  uint16_t invalid_symbol = 0;      // the first such symbol, in code order

  // The entry for the bits at the top of window (the path's bits, then
  // anything); used receives the number of bits the entry accounts for.
  DecodeEntry lookup(uint64_t window, unsigned& used) const {
    const DecodeEntry* table = entries.data();
    const DecodeLevel* level = levels.data();
    used = 0;
    for (;;) {
      const DecodeEntry entry = table[level->offset + ((window << used) >> (64 - level->bits))];
      used += entry.length;
      if (entry.kind != kDecodeSubtable) return entry;
      level = &levels[entry.value];
    }
  }
};

// The table of the codes, whose root level is always root_bits wide (no
// code: every first bit is a missing child). Leaves with a symbol of
// symbol_limit or more become kDecodeInvalid.
DecodeTable build_decode_table(const IndexCodes& codes, unsigned root_bits, unsigned sub_bits,
                               uint32_t symbol_limit);

// Root entries of the literal/length table whose leaf is a length token and
// whose remaining bits already determine the distance code (a leaf of the
// distance table within them) become fused matches; their length counts the
// distance's extra bits that follow, which need not lie in the root's bits
// (a decoder takes them from its bit buffer).
void fuse_distance_codes(DecodeTable& literal, const DecodeTable& dist);

// Root literals of the literal/length table (after fuse_distance_codes)
// become one-literal entries, or two-literal entries where the whole code of
// a second literal follows within the root's bits.
void pair_literals(DecodeTable& literal);

// The leaf check of DistanceTree ("data < 24") on the leaves of a distance
// table (dist.invalid).
void check_distance_leaves(const DecodeTable& dist);

}  // namespace vrel
