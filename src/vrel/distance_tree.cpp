// DistanceTree: widens a distance-code decoding tree so that one walk yields
// a whole distance.
//
// Every leaf (a node without children) holds a distance code c < 24; it is
// replaced by a complete subtree of depth extra_bits(c) whose leaves hold the
// distances kDistBase[c] .. kDistBase[c] + 2^n - 1 from left to right (the
// extra bits follow the code, most significant first). Only the leaves present
// on entry are expanded. check_distance_leaves applies the same leaf check to
// the leaves of a distance table, for decoders that read the extra bits
// themselves.
#include "common/check.h"
#include "common/format.h"
#include "huffman/huffman.h"
#include "vrel/block_codec.h"
#include "vrel/decode_tables.h"

namespace vrel {

namespace {

void check_leaf(uint16_t data) { VREL_CHECK(data < kDistCodeCount, kDistanceCodeRange); }

void widen_leaf(MinHeapNode* node) {
  check_leaf(node->symbol);
  const uint16_t code = node->symbol;
  const unsigned extra = dist_extra_bits(code);
  if (extra == 0) {
    node->symbol = kDistBase[code];
    return;
  }
  for (uint32_t v = 0; v < (uint32_t{1} << extra); ++v) {
    MinHeapNode* at = node;
    for (unsigned bit = extra; bit-- > 0;) {
      std::unique_ptr<MinHeapNode>& child = ((v >> bit) & 1) ? at->right : at->left;
      if (!child) child = std::make_unique<MinHeapNode>();
      at = child.get();
    }
    at->symbol = static_cast<uint16_t>(kDistBase[code] + v);
  }
}

}  // namespace

void DistanceTree(MinHeapNode* node) {
  if (node == nullptr) return;
  if (node->left) {
    DistanceTree(node->left.get());
    if (node->right) DistanceTree(node->right.get());
    return;
  }
  if (node->right) {
    DistanceTree(node->right.get());
    return;
  }
  widen_leaf(node);
}

void check_distance_leaves(const DecodeTable& dist) {
  if (dist.invalid) check_leaf(dist.invalid_symbol);
}

}  // namespace vrel
