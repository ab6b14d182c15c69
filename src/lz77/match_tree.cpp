// The binary-tree match finder: insertion walk, window cut-off and the
// periodic rebase of stored positions (they are 32-bit, inputs may be longer).
#include "lz77/match_tree.h"

#include <bit>

#include "lz77/byte_access.h"

namespace vrel::lz77_detail {

namespace {
constexpr int kRootBits = 16;
constexpr uint32_t kEmpty = 0;

uint32_t hash3(const unsigned char* p) {
  const uint32_t key = static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2];
  return (key * 2654435761u) >> (32 - kRootBits);
}
}  // namespace

MatchTree::MatchTree(const unsigned char* input, int32_t max_length, int32_t max_offset,
                     uint32_t rebase_at)
    : input_(input),
      max_length_(static_cast<uint32_t>(max_length)),
      max_offset_(static_cast<uint32_t>(max_offset)),
      slot_mask_(std::bit_ceil(static_cast<uint32_t>(max_offset) + 1) - 1),
      rebase_at_(rebase_at),
      relative_(slot_mask_ + 1),
      roots_(size_t{1} << kRootBits, kEmpty),
      links_(2 * (size_t{slot_mask_} + 1), kEmpty) {}

uint32_t MatchTree::find_and_insert(uint32_t& distance) { return walk<true>(distance); }

void MatchTree::insert() {
  uint32_t unused;
  walk<false>(unused);
}

template <bool kFind>
uint32_t MatchTree::walk(uint32_t& distance) {
  const unsigned char* current = input_ + position_;
  const uint32_t limit = max_length_;
  uint32_t& root = roots_[hash3(current)];
  uint32_t node = root;
  root = relative_;

  uint32_t* smaller = &links_[2 * (relative_ & slot_mask_)];  // takes the next node below
  uint32_t* greater = smaller + 1;                            // takes the next node above
  uint32_t smaller_len = 0;  // common prefix with the nodes hung below so far
  uint32_t greater_len = 0;  // common prefix with the nodes hung above so far
  uint32_t best = 0;
  distance = 0;
  for (;;) {
    const uint32_t delta = relative_ - node;
    if (delta > max_offset_) {
      *smaller = kEmpty;
      *greater = kEmpty;
      break;
    }
    uint32_t* pair = &links_[2 * (node & slot_mask_)];
    const unsigned char* candidate = current - delta;
    const uint32_t len =
        common_prefix(candidate, current, std::min(smaller_len, greater_len), limit);
    if constexpr (kFind) {
      if (len > best) {
        best = len;
        distance = delta;
      }
    }
    if (len == limit) {
      *smaller = pair[0];
      *greater = pair[1];
      break;
    }
    if (candidate[len] < current[len]) {
      *smaller = node;
      smaller = pair + 1;
      node = *smaller;
      smaller_len = len;
    } else {
      *greater = node;
      greater = pair;
      node = *greater;
      greater_len = len;
    }
  }

  ++position_;
  if (++relative_ == rebase_at_) rebase();
  return best;
}

void MatchTree::rebase() {
  // Shift by a multiple of the slot count so every node keeps its slot.
  const uint32_t shift = relative_ - (slot_mask_ + 1);
  auto adjust = [shift](uint32_t& v) { v = v > shift ? v - shift : kEmpty; };
  for (uint32_t& v : roots_) adjust(v);
  for (uint32_t& v : links_) adjust(v);
  relative_ -= shift;
}

}  // namespace vrel::lz77_detail
