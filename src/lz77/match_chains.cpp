// The hash-chain match finder: the positions linked ahead of the parse in
// blocks, the four-byte walk that moves on to the eight-byte chain once the
// best match reaches eight bytes, the three-byte walk, the step over the
// positions of one run, and the periodic rebase of stored positions (they
// are 32-bit, inputs may be longer).
#include "lz77/match_chains.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "lz77/byte_access.h"

namespace vrel::lz77_detail {

namespace {
constexpr uint32_t kEmpty = 0;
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
// The start of the run of one byte that holds the position with the stored
// value relative, given the run start of the position before and the bytes
// of both. Without a branch: whether a byte repeats the one before is as
// good as random in binary data. The loop that links every position runs
// at the speed of its instruction count, and a conditional move is one
// instruction where the masks below take five; compilers turn the plain
// select into a branch.
inline uint32_t run_start_after(uint32_t run_start, uint32_t relative, int byte, int previous) {
#if defined(__x86_64__) || defined(__i386__)
  asm("cmpl %[previous], %[byte]\n\tcmovne %[relative], %[run_start]"
      : [run_start] "+r"(run_start)
      : [previous] "r"(previous), [byte] "r"(byte), [relative] "r"(relative)
      : "cc");
  return run_start;
#else
  const uint32_t starts = 0u - static_cast<uint32_t>(byte != previous);
  return (relative & starts) | (run_start & ~starts);
#endif
}
}  // namespace

MatchChains::MatchChains(const unsigned char* input, uint64_t size, int32_t max_length,
                         int32_t max_offset, uint64_t start, uint32_t rebase_at)
    : input_(input),
      size_(size),
      linked_end_(size >= kLongKey ? size - kLongKey + 1 : 0),
      max_length_(static_cast<uint32_t>(max_length)),
      max_offset_(static_cast<uint32_t>(max_offset)),
      slot_mask_(2 * std::bit_ceil(static_cast<uint32_t>(max_offset) + 1) - 1),
      lead_(std::min(kAheadBlock, slot_mask_ - max_offset_)),
      // A rebase gives the next position linked the value one past the ring,
      // so the threshold must lie beyond that.
      rebase_at_(std::max(rebase_at, 2 * (slot_mask_ + 1))),
      tables_(kHeadsAt[kChains] + kRingStride * (size_t{slot_mask_} + 1)) {
  static_assert(kEmpty == 0, "the tables start as zero pages");
  restart(start);
}

void MatchChains::restart(uint64_t start) {
  std::fill(tables_.all().begin(), tables_.all().end(), kEmpty);
  linked_ = start - std::min<uint64_t>(start, max_offset_);
  // The first position linked gets the stored value of one past the ring,
  // so that the value 0 (empty) lies outside every window.
  bias_ = slot_mask_ + 1 - linked_;
  // A run that began before the window gets the window's first position as
  // its start: every use clamps a run start to the oldest position of the
  // window, which never lies before that one.
  run_start_ = static_cast<uint32_t>(linked_ + bias_);
  position_ = start;
  if (start < linked_end_) link_ahead();
}

void MatchChains::link_ahead() {
  // The ring holds the window before position() and the positions linked
  // ahead of it; linking goes on to a block ahead of position().
  link_until(std::min<uint64_t>(linked_end_, position_ + lead_));
}

// The loop runs for nearly every input byte; its speed varies by a tenth
// with where it falls against 64-byte lines, so the function starts on one.
__attribute__((aligned(64))) void MatchChains::link_until(uint64_t end) {
  // Members are copied to locals: the stores into the tables could otherwise
  // alias them and force reloads in the loop.
  const unsigned char* const input = input_;
  uint32_t* const long_heads = heads(kLong);
  uint32_t* const mid_heads = heads(kMid);
  uint32_t* const short_heads = heads(kShort);
  uint32_t* const slots = ring();
  const uint32_t slot_mask = slot_mask_;
  uint64_t pos = linked_;
  uint32_t run_start = run_start_;
  // The byte before pos; none (a value no byte has) at the start.
  int previous = pos == 0 ? -1 : input[pos - 1];
  while (pos < end) {
    uint32_t relative = static_cast<uint32_t>(pos + bias_);
    const uint64_t stop = std::min<uint64_t>(end, pos + (rebase_at_ - relative));
    while (pos < stop) {
      // Up to the ring's end, with the slot moving on in step; past it the
      // slots start again at the first.
      uint32_t* slot = slots + kRingStride * (relative & slot_mask);
      const uint64_t lap_stop =
          std::min<uint64_t>(stop, pos + (slot_mask + 1 - (relative & slot_mask)));
      for (; pos < lap_stop; ++pos, ++relative, slot += kRingStride) {
        const uint64_t product = chain_key(input + pos) * kChainHashFactor;
        uint32_t& long_head = long_heads[chain_hash_of_product<kChainLongKey>(product)];
        uint32_t& mid_head = mid_heads[chain_hash_of_product<kChainMidKey>(product)];
        uint32_t& short_head = short_heads[chain_hash_of_product<kChainShortKey>(product)];
        const int byte = input[pos];
        run_start = run_start_after(run_start, relative, byte, previous);
        previous = byte;
        const uint32_t values[kRingStride] = {long_head, mid_head, short_head, run_start};
        long_head = relative;
        mid_head = relative;
        short_head = relative;
        std::memcpy(slot, values, sizeof values);
      }
    }
    linked_ = pos;
    run_start_ = run_start;
    if (relative == rebase_at_) {
      rebase();
      run_start = run_start_;
    }
  }
}

uint32_t MatchChains::find_present(uint32_t& distance) const {
  const unsigned char* current = input_ + position_;
  const uint32_t limit = static_cast<uint32_t>(std::min<uint64_t>(max_length_, size_ - position_));
  const uint64_t key = chain_key(current);
  const uint32_t relative = stored_position();
  const uint32_t max_offset = max_offset_;
  // The position's own links start its chains: the newest earlier position
  // of each of its hashes.
  const uint32_t* const own = slot_of(relative);
  distance = 0;
  uint32_t node = own[kMid];
  // An empty four-byte chain, or a cap of three, leaves only three-byte
  // matches.
  if (limit < kChainMidKey || relative - node > max_offset) {
    return walk_short(current, key, distance);
  }
  // Leading run of equal bytes, up to the cap.
  uint32_t run = equal_bytes(key, (key & 0xFF) * kEveryByte);
  if (run == kLongKey && limit > kLongKey) {
    run = 1 + common_prefix(current, current + 1, kLongKey - 1, limit - 1);
  }
  run = std::min(run, limit);
  // When the newest position of the eight-byte chain shares the first eight
  // bytes, the longest match is there: the eight-byte walk from the head
  // sees fewer candidates than the four-byte one (on small alphabets many
  // fewer).
  // An empty eight-byte chain leaves no match longer than seven bytes.
  const uint32_t long_head = own[kLong];
  const bool long_empty = relative - long_head > max_offset;
  if (limit > kLongKey && !long_empty && chain_key(current - (relative - long_head)) == key) {
    return walk_long(current, long_head, run, limit, kLongKey - 1, 0, distance);
  }
  const uint32_t lowest = relative - max_offset;  // stored value of the window's oldest position
  const uint32_t* const mid_links = ring() + kMid;
  const uint32_t* const runs = ring() + kRunStart;
  const uint32_t slot_mask = slot_mask_;
  const bool in_run = run >= kChainMidKey;
  // Shorter matches belong to the three-byte chain or none.
  uint32_t best = kChainMidKey - 1;
  uint32_t best_delta = 0;
  // Length of the match at the stored value at: from its first eight bytes,
  // and beyond them when all eight agree.
  auto length_at = [&](uint32_t at) {
    const unsigned char* candidate = current - (relative - at);
    const uint32_t len = std::min(equal_bytes(chain_key(candidate), key), limit);
    return len == kLongKey && limit > kLongKey ? common_prefix(candidate, current, kLongKey, limit)
                                               : len;
  };
  if (!in_run) {
    // The first eight bytes give every length up to the point where the walk
    // stops: at the cap, at seven bytes when no longer match exists, or at
    // eight bytes where the eight-byte walk takes over. The best is kept
    // without branches; most candidates do not change it.
    const uint32_t stop_at = std::min(long_empty ? kLongKey - 1 : kLongKey, limit);
    do {
      const unsigned char* candidate = current - (relative - node);
      const uint32_t len = std::min(equal_bytes(chain_key(candidate), key), limit);
      const bool better = len > best;
      best_delta = better ? relative - node : best_delta;
      best = better ? len : best;
      if (best >= stop_at) {
        if (best == limit || best < kLongKey) break;
        best = common_prefix(candidate, current, kLongKey, limit);
        if (best == limit) break;
        return walk_long(current, ring()[kLong + kRingStride * (node & slot_mask)], run, limit,
                         best, best_delta, distance);
      }
      node = mid_links[kRingStride * (node & slot_mask)];
    } while (relative - node <= max_offset);
  } else
    do {
      const uint32_t len = length_at(node);
      if (len > best) {
        best = len;
        best_delta = relative - node;
        if (best == limit) break;
        if (best >= kLongKey) {
          return walk_long(current, ring()[kLong + kRingStride * (node & slot_mask)], run, limit,
                           best, best_delta, distance);
        }
      }
      if (len < kChainMidKey) {
        node = mid_links[kRingStride * (node & slot_mask)];
        continue;
      }
      // Both start with runs of the same byte: only one position of the
      // candidate's run can be the best.
      const uint32_t run_start = runs[kRingStride * (node & slot_mask)];
      if (len < run) {
        const uint32_t target = best_of_run(node, run_start, len, run, lowest);
        if (target != node) {
          const uint32_t target_len = length_at(target);
          if (target_len > best) {
            best = target_len;
            best_delta = relative - target;
            if (best == limit) break;
            if (best >= kLongKey) {
              return walk_long(current, ring()[kLong + kRingStride * (target & slot_mask)], run,
                               limit, best, best_delta, distance);
            }
          }
        }
      }
      if (relative - run_start > max_offset) break;
      node = mid_links[kRingStride * (run_start & slot_mask)];
    } while (relative - node <= max_offset);
  if (best >= kChainMidKey) {
    distance = best_delta;
    return best;
  }
  return walk_short(current, key, distance);
}

uint32_t MatchChains::walk_long(const unsigned char* current, uint32_t node, uint32_t run,
                                uint32_t limit, uint32_t best, uint32_t best_delta,
                                uint32_t& distance) const {
  const uint32_t relative = stored_position();
  const uint32_t max_offset = max_offset_;
  const uint32_t lowest = relative - max_offset;
  const uint32_t* const long_links = ring() + kLong;
  const uint32_t* const runs = ring() + kRunStart;
  const uint32_t slot_mask = slot_mask_;
  const uint64_t key = chain_key(current);
  const bool in_run = run >= kLongKey;
  // Length of the match at the stored value at, known to share eight bytes.
  auto length_at = [&](uint32_t at) {
    return common_prefix(current - (relative - at), current, kLongKey, limit);
  };
  // A longer match agrees in the eight bytes that end one past the best
  // length (best is at least seven); most candidates already fail there.
  auto may_extend = [&](const unsigned char* candidate) {
    return load64(candidate + best - 7) == load64(current + best - 7);
  };
  if (!in_run) {
    // Most candidates fail the comparison at the best length, hash
    // collisions among them; the first eight bytes are compared only after.
    while (relative - node <= max_offset) {
      const unsigned char* candidate = current - (relative - node);
      if (may_extend(candidate) && chain_key(candidate) == key) {
        const uint32_t len = length_at(node);
        if (len > best) {
          best = len;
          best_delta = relative - node;
          if (best == limit) break;
        }
      }
      node = long_links[kRingStride * (node & slot_mask)];
    }
    distance = best_delta;
    return best;
  }
  while (relative - node <= max_offset) {
    const unsigned char* candidate = current - (relative - node);
    if (chain_key(candidate) != key) {  // a hash collision
      node = long_links[kRingStride * (node & slot_mask)];
      continue;
    }
    // The candidate lies in a run of the current string's byte.
    const uint32_t len = length_at(node);
    if (len > best) {
      best = len;
      best_delta = relative - node;
      if (best == limit) break;
    }
    const uint32_t run_start = runs[kRingStride * (node & slot_mask)];
    if (len < run) {
      const uint32_t target = best_of_run(node, run_start, len, run, lowest);
      if (target != node && may_extend(current - (relative - target))) {
        const uint32_t target_len = length_at(target);
        if (target_len > best) {
          best = target_len;
          best_delta = relative - target;
          if (best == limit) break;
        }
      }
    }
    if (relative - run_start > max_offset) break;
    node = long_links[kRingStride * (run_start & slot_mask)];
  }
  distance = best_delta;
  return best;
}

uint32_t MatchChains::walk_short(const unsigned char* current, uint64_t key,
                                 uint32_t& distance) const {
  // No match of four bytes exists (or the cap is three): the first candidate
  // that agrees in three bytes is the answer.
  const uint32_t relative = stored_position();
  const uint32_t max_offset = max_offset_;
  const uint32_t* const short_links = ring() + kShort;
  const uint32_t slot_mask = slot_mask_;
  constexpr uint64_t kThreeBytes = (uint64_t{1} << (8 * kChainShortKey)) - 1;
  uint32_t node = slot_of(relative)[kShort];
  while (relative - node <= max_offset) {
    if (((chain_key(current - (relative - node)) ^ key) & kThreeBytes) == 0) {
      distance = relative - node;
      return kChainShortKey;
    }
    node = short_links[kRingStride * (node & slot_mask)];
  }
  return 0;
}

void MatchChains::rebase() {
  // Shift by a multiple of the slot count so every position keeps its slot;
  // the next position to link gets the stored value of one past the ring.
  // The window of position() and the positions linked ahead of it span less
  // than the ring, so all of them keep values above zero.
  const uint32_t shift = static_cast<uint32_t>(linked_ + bias_) - (slot_mask_ + 1);
  auto adjust = [shift](uint32_t& v) { v = v > shift ? v - shift : kEmpty; };
  for (uint32_t& v : tables_.all()) adjust(v);
  adjust(run_start_);
  bias_ -= shift;
}

}  // namespace vrel::lz77_detail
