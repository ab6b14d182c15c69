// The hash-chain match finder: insertion into the three chains, the
// eight-byte walk, the shorter walks for matches below eight bytes, the step
// over the positions of one run, and the periodic rebase of stored positions
// (they are 32-bit, inputs may be longer).
#include "lz77/match_chains.h"

#include <algorithm>
#include <bit>

#include "lz77/byte_access.h"

namespace vrel::lz77_detail {

namespace {
constexpr uint32_t kEmpty = 0;
constexpr uint32_t kLongestBelowLong = MatchChains::kLongKey - 1;
constexpr uint64_t kEveryByte = 0x0101010101010101ull;

// Number of equal leading bytes of two words built by chain_key (8 when equal).
uint32_t equal_bytes(uint64_t a, uint64_t b) {
  return static_cast<uint32_t>(std::countr_zero(a ^ b)) / 8;
}

// Within the run that holds node (it starts at run_start), the position whose
// match is the longest and nearest of the run, given that node matches len
// bytes and the current run has run bytes (len < run), and lowest is the
// oldest position of the window. All stored values lie at or below node.
uint32_t best_of_run(uint32_t node, uint32_t run_start, uint32_t len, uint32_t run,
                     uint32_t lowest) {
  const uint32_t back = run - len;
  const uint32_t target = node - run_start < back ? run_start : node - back;
  return node - target < node - lowest ? target : lowest;
}
}  // namespace

MatchChains::MatchChains(const unsigned char* input, uint64_t size, int32_t max_length,
                         int32_t max_offset, uint64_t start, uint32_t rebase_at)
    : input_(input),
      size_(size),
      max_length_(static_cast<uint32_t>(max_length)),
      max_offset_(static_cast<uint32_t>(max_offset)),
      slot_mask_(std::bit_ceil(static_cast<uint32_t>(max_offset) + 1) - 1),
      rebase_at_(rebase_at),
      position_(start - std::min<uint64_t>(start, max_offset_)),
      relative_(slot_mask_ + 1),
      run_start_(relative_),
      heads_(kChains * kHeadsPerChain),
      slots_(size_t{slot_mask_} + 1) {
  static_assert(kEmpty == 0, "the tables start as zero pages");
  // A run that began before the window gets the window's first position as
  // its start: every use clamps a run start to the oldest position of the
  // window, which never lies before that one.
  insert_until(start);
}

uint32_t MatchChains::find_present(uint32_t& distance) const {
  const unsigned char* current = input_ + position_;
  const uint32_t limit = static_cast<uint32_t>(std::min<uint64_t>(max_length_, size_ - position_));
  const uint64_t key = chain_key(current);
  distance = 0;
  // Leading run of equal bytes, up to the cap.
  uint32_t run = equal_bytes(key, (key & 0xFF) * kEveryByte);
  if (run == kLongKey && limit > kLongKey) {
    run = 1 + common_prefix(current, current + 1, kLongKey - 1, limit - 1);
  }
  run = std::min(run, limit);
  // As in find: an empty middle chain leaves only three-byte matches.
  const bool mid_empty = relative_ - heads(kMid)[chain_hash<kChainMidKey>(key)] > max_offset_;
  if (mid_empty) {
    return walk_short<kShort, kChainShortKey>(current, key, run, limit, kChainShortKey, distance);
  }
  if (limit >= kLongKey) {
    const uint32_t best = walk_long(current, key, run, limit, distance);
    if (best >= kLongKey) return best;
  }
  if (limit >= kChainMidKey) {
    const uint32_t best = walk_short<kMid, kChainMidKey>(
        current, key, run, limit, std::min(kLongestBelowLong, limit), distance);
    if (best >= kChainMidKey) return best;
  }
  return walk_short<kShort, kChainShortKey>(current, key, run, limit, kChainShortKey, distance);
}

uint32_t MatchChains::walk_long(const unsigned char* current, uint64_t key, uint32_t run,
                                uint32_t limit, uint32_t& distance) const {
  const uint32_t relative = relative_;
  const uint32_t max_offset = max_offset_;
  const uint32_t lowest = relative - max_offset;  // stored value of the window's oldest position
  const Slot* const slots = slots_.data();
  const uint32_t slot_mask = slot_mask_;
  const bool in_run = run >= kLongKey;
  uint32_t best = 0;
  uint32_t best_delta = 0;
  // Length of the match at the stored value node, known to share eight bytes.
  auto length_at = [&](uint32_t node) {
    return common_prefix(current - (relative - node), current, kLongKey, limit);
  };
  uint32_t node = heads(kLong)[chain_hash<kLongKey>(key)];
  while (relative - node <= max_offset) {
    const unsigned char* candidate = current - (relative - node);
    const Slot& slot = slots[node & slot_mask];
    if (chain_key(candidate) != key) {  // a hash collision
      node = slot.link[kLong];
      continue;
    }
    if (!in_run) {
      // A longer match also agrees in the eight bytes that end one past the
      // best length; most candidates already fail there.
      if (best >= kLongKey && load64(candidate + best - 7) != load64(current + best - 7)) {
        node = slot.link[kLong];
        continue;
      }
      const uint32_t len = length_at(node);
      if (len > best) {
        best = len;
        best_delta = relative - node;
        if (best == limit) break;
      }
      node = slot.link[kLong];
      continue;
    }
    // The candidate lies in a run of the current string's byte.
    const uint32_t len = length_at(node);
    if (len > best) {
      best = len;
      best_delta = relative - node;
      if (best == limit) break;
    }
    const uint32_t run_start = slot.run_start;
    if (len < run) {
      const uint32_t target = best_of_run(node, run_start, len, run, lowest);
      // As above, a longer match agrees in the eight bytes ending one past
      // the best length (best is at least eight once a match is recorded).
      if (target != node && (best == 0 || load64(current - (relative - target) + best - 7) ==
                                              load64(current + best - 7))) {
        const uint32_t target_len = length_at(target);
        if (target_len > best) {
          best = target_len;
          best_delta = relative - target;
          if (best == limit) break;
        }
      }
    }
    if (relative - run_start > max_offset) break;
    node = slots[run_start & slot_mask].link[kLong];
  }
  distance = best_delta;
  return best;
}

template <MatchChains::Chain kChain, uint32_t kKeyBytes>
uint32_t MatchChains::walk_short(const unsigned char* current, uint64_t key, uint32_t run,
                                 uint32_t limit, uint32_t enough, uint32_t& distance) const {
  // Every match is shorter than eight bytes here (or the cap is), so the
  // first eight bytes give its whole length.
  const uint32_t relative = relative_;
  const uint32_t max_offset = max_offset_;
  const uint32_t lowest = relative - max_offset;
  const Slot* const slots = slots_.data();
  const uint32_t slot_mask = slot_mask_;
  const bool in_run = run >= kKeyBytes;
  uint32_t best = kKeyBytes - 1;  // shorter matches belong to a later chain or none
  uint32_t best_delta = 0;
  auto length_at = [&](uint32_t node) {
    return std::min(equal_bytes(chain_key(current - (relative - node)), key), limit);
  };
  uint32_t node = heads(kChain)[chain_hash<kKeyBytes>(key)];
  while (relative - node <= max_offset) {
    const uint32_t len = length_at(node);
    if (len > best) {
      best = len;
      best_delta = relative - node;
      if (best >= enough) break;
    }
    const Slot& slot = slots[node & slot_mask];
    if (!in_run || len < kKeyBytes) {
      node = slot.link[kChain];
      continue;
    }
    // Both start with runs of the same byte: as in the long walk, only one
    // position of the candidate's run can be the best.
    const uint32_t run_start = slot.run_start;
    if (len < run) {
      const uint32_t target = best_of_run(node, run_start, len, run, lowest);
      if (target != node) {
        const uint32_t target_len = length_at(target);
        if (target_len > best) {
          best = target_len;
          best_delta = relative - target;
          if (best >= enough) break;
        }
      }
    }
    if (relative - run_start > max_offset) break;
    node = slots[run_start & slot_mask].link[kChain];
  }
  if (best < kKeyBytes) return 0;
  distance = best_delta;
  return best;
}

void MatchChains::rebase() {
  // Shift by a multiple of the slot count so every position keeps its slot.
  const uint32_t shift = relative_ - (slot_mask_ + 1);
  auto adjust = [shift](uint32_t& v) { v = v > shift ? v - shift : kEmpty; };
  for (uint32_t& v : heads_.all()) adjust(v);
  for (Slot& s : slots_.all()) {
    for (uint32_t& link : s.link) adjust(link);
    adjust(s.run_start);
  }
  adjust(run_start_);
  relative_ -= shift;
}

}  // namespace vrel::lz77_detail
