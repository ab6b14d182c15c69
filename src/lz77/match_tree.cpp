// The binary-tree match finder: choice of tree, insertion walk, the run trees'
// neighbours, window cut-off and the periodic rebase of stored positions
// (they are 32-bit, inputs may be longer).
#include "lz77/match_tree.h"

#include <algorithm>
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

MatchTree::MatchTree(const unsigned char* input, uint64_t size, int32_t max_length,
                     int32_t max_offset, uint32_t rebase_at)
    : input_(input),
      size_(size),
      hashable_end_(size >= 3 ? size - 2 : 0),
      max_length_(static_cast<uint32_t>(max_length)),
      max_offset_(static_cast<uint32_t>(max_offset)),
      slot_mask_(std::bit_ceil(static_cast<uint32_t>(max_offset) + 1) - 1),
      rebase_at_(rebase_at),
      relative_(slot_mask_ + 1),
      roots_(size_t{1} << kRootBits, kEmpty),
      run_roots_(size_t{256} * (static_cast<size_t>(max_length) + 1), kEmpty),
      links_(2 * (size_t{slot_mask_} + 1), kEmpty) {}

uint32_t MatchTree::find_and_insert(uint32_t& distance) { return walk<true>(distance); }

void MatchTree::insert() {
  uint32_t unused;
  walk<false>(unused);
}

template <bool kFind>
uint32_t MatchTree::walk(uint32_t& distance) {
  // Members are copied to locals: the link stores below could otherwise
  // alias them and force reloads in the loop.
  const unsigned char* current = input_ + position_;
  const uint32_t limit = max_length_;
  const uint32_t max_offset = max_offset_;
  const uint32_t slot_mask = slot_mask_;
  const uint32_t relative = relative_;
  uint32_t* const links = links_.data();

  const uint32_t run = run_length();
  const bool in_run = run >= 3;
  uint32_t& root = in_run ? run_root(current[0], run) : roots_[hash3(current)];
  uint32_t node = root;
  root = relative;
  // The next call handles the next position; start fetching its root now.
  if (position_ + 1 < hashable_end_) __builtin_prefetch(&roots_[hash3(current + 1)]);

  // hang_below takes the next node found smaller than the current string
  // (the new root's smaller subtree grows there), hang_above the next one
  // found greater; the two lengths are the common prefixes with the nodes
  // hung on each side so far, which every node between them shares.
  uint32_t* hang_below = &links[2 * (relative & slot_mask)];
  uint32_t* hang_above = hang_below + 1;
  // Every string of a run tree shares the run with the current one.
  uint32_t below_len = in_run ? run : 0;
  uint32_t above_len = below_len;
  uint32_t best = 0;
  uint32_t best_delta = 0;
  for (;;) {
    const uint32_t delta = relative - node;
    if (delta > max_offset) {
      *hang_below = kEmpty;
      *hang_above = kEmpty;
      break;
    }
    uint32_t* pair = &links[2 * (node & slot_mask)];
    // Both subtrees are fetched before the comparison picks one, so the next
    // step need not wait for another load.
    const uint32_t smaller_child = pair[0];
    const uint32_t greater_child = pair[1];
    const unsigned char* candidate = current - delta;
    const uint32_t len = common_prefix(candidate, current, std::min(below_len, above_len), limit);
    if constexpr (kFind) {
      if (len > best) {
        best = len;
        best_delta = delta;
      }
    }
    if (len == limit) [[unlikely]] {
      *hang_below = smaller_child;
      *hang_above = greater_child;
      break;
    }
    // A smaller node is hung below and the walk goes on in its greater
    // subtree; a greater node is hung above and the walk goes on in its
    // smaller subtree. The turn is data-dependent, so it is made without a
    // branch.
    const bool node_is_smaller = candidate[len] < current[len];
    uint32_t* target = node_is_smaller ? hang_below : hang_above;
    *target = node;
    hang_below = node_is_smaller ? pair + 1 : hang_below;
    hang_above = node_is_smaller ? hang_above : pair;
    below_len = node_is_smaller ? len : below_len;
    above_len = node_is_smaller ? above_len : len;
    node = node_is_smaller ? greater_child : smaller_child;
  }

  if constexpr (kFind) {
    if (in_run) merge_other_runs(current[0], run, best, best_delta);
  }
  distance = best_delta;
  ++position_;
  relative_ = relative + 1;
  if (relative_ == rebase_at_) rebase();
  return best;
}

uint32_t MatchTree::run_length() {
  const unsigned char* current = input_ + position_;
  if (position_ >= run_end_) {
    // A new run starts here (usually of one byte); measure it once, whole.
    const unsigned char c = current[0];
    uint64_t end = position_ + 1;
    while (end < size_ && input_[end] == c) ++end;
    run_end_ = end;
  }
  return static_cast<uint32_t>(std::min<uint64_t>(run_end_ - position_, max_length_));
}

void MatchTree::merge_other_runs(unsigned char c, uint32_t k, uint32_t& best,
                                 uint32_t& best_delta) const {
  const uint32_t* roots = &run_roots_[c * (max_length_ + 1)];
  auto age = [&](uint32_t j) { return relative_ - roots[j]; };
  // Longer runs of c match the whole run of k bytes.
  uint32_t nearest = max_offset_ + 1;
  for (uint32_t j = k + 1; j <= max_length_; ++j) nearest = std::min(nearest, age(j));
  if (nearest <= max_offset_) {
    if (best < k || (best == k && nearest < best_delta)) {
      best = k;
      best_delta = nearest;
    }
    return;
  }
  if (best >= k) return;
  // Otherwise the longest shorter run of c in the window.
  for (uint32_t j = k - 1; j >= 3; --j) {
    if (age(j) <= max_offset_) {
      best = j;
      best_delta = age(j);
      return;
    }
  }
}

void MatchTree::rebase() {
  // Shift by a multiple of the slot count so every node keeps its slot.
  const uint32_t shift = relative_ - (slot_mask_ + 1);
  auto adjust = [shift](uint32_t& v) { v = v > shift ? v - shift : kEmpty; };
  for (uint32_t& v : roots_) adjust(v);
  for (uint32_t& v : run_roots_) adjust(v);
  for (uint32_t& v : links_) adjust(v);
  relative_ -= shift;
}

}  // namespace vrel::lz77_detail
