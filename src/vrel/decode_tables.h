// Lookup tables that decode a code tree several bits at a time.
//
// A table level indexed by the next `bits` bits (most significant first)
// tells, for every bit pattern, what the bit-by-bit tree walk would meet
// first: a leaf after `length` bits, a missing child at bit `length` (the
// walk's "curr != nullptr" failure), or, for paths still inside the tree
// after `bits` bits, the subtable that continues from that node. A node with
// children is never a leaf, whatever its symbol. The tables yield exactly the
// walk's results as long as enough bits are available for the longest path
// (height); the decoder runs a checked tree walk where they may not be.
#pragma once

#include <cstdint>
#include <vector>

#include "huffman/huffman.h"

namespace vrel {

enum DecodeKind : uint8_t {
  kDecodeLeaf = 0,      // value: the leaf's symbol; length: bits used in this level
  kDecodeSubtable = 1,  // value: subtable id; length: bits used in this level
  kDecodeMissing = 2,   // length: the bit (1-based, in this level) that has no child
  kDecodeInvalid = 3,   // a leaf whose symbol is outside the alphabet
  kDecodeLiteral = 4,   // a root-level leaf below 256 (set by fuse_distance_codes)
};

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

  // The entry for the bits at the top of window (at least height valid bits);
  // used receives the number of bits the entry accounts for.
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

// The table of the tree at root, whose root level is always root_bits wide
// (null root: every first bit is a missing child).
// Leaves with a symbol of symbol_limit or more become kDecodeInvalid.
DecodeTable build_decode_table(const MinHeapNode* root, unsigned root_bits, unsigned sub_bits,
                               uint32_t symbol_limit);

// Root entries of the literal/length table whose leaf is a length token and
// whose remaining bits already determine the distance code (a leaf of the
// distance table within them) are fused: kind = kDecodeMatch + the distance
// code, value = the length token, length = the bits of both codes and of the
// distance's extra bits that follow them (which need not lie in the root's
// bits: a decoder takes them from its bit buffer).
inline constexpr uint8_t kDecodeMatch = 8;
void fuse_distance_codes(DecodeTable& literal, const DecodeTable& dist);

// Root entries of the literal/length table (after fuse_distance_codes) whose
// literal is followed, within the root's bits, by the whole code of a second
// literal become pairs: kind = 2 * kDecodePair + the first code's length,
// value = first | second << 8, length = the bits of both codes. The other root
// literals take the same form with one literal: kind = kDecodePair + length,
// value = the literal. So kind / kDecodePair is the number of literals and
// kind % kDecodePair the first code's length (a root level, and so each of its codes, is narrower
// than kDecodePair bits), and a decoder needs no branch to tell the two apart.
inline constexpr uint8_t kDecodePair = 32;
void pair_literals(DecodeTable& literal);

// The leaf check of DistanceTree ("data < 24") over every leaf, without
// widening the tree.
void check_distance_leaves(const MinHeapNode* node);

}  // namespace vrel
