// Exact accelerated match finder of the compressor: hash chains in cascade.
//
// Every position of the window is kept in three chains, newest first: one
// per hash of its first eight bytes, one per hash of its first four and one
// per hash of its first three. A chain is a head table (the newest position
// of each hash) and a link per position to the next older position of the
// same hash, kept in a ring of window size; a position's slot of the ring
// holds its three links and the start of its run, side by side, so that an
// insertion writes one slot. Inserting a position is two stores per chain,
// and a search happens only where the compressor emits an item.
//
// Why a search finds exactly what the exhaustive scan finds:
// - Every candidate is verified against the current string, so a hash
//   collision never yields a false match.
// - Every match of four bytes or more is in the four-byte chain of the
//   current hash. It is walked newest (nearest) first, and only a strictly
//   longer match replaces the best, so the first candidate to reach a length
//   is the nearest of that length.
// - Once the best reaches eight bytes, only candidates that share the
//   current string's first eight bytes can beat it. The walk goes on in the
//   eight-byte chain from the candidate that reached eight: every such
//   candidate older than it is there, and the newer ones were all in the
//   four-byte walk already. A candidate that cannot extend the best is
//   rejected with one comparison of the eight bytes that end one past the
//   best length.
// - If the four-byte walk finds nothing, every match has exactly three
//   bytes, and all are in the three-byte chain: its first verified candidate
//   is the nearest.
// - The cap is min(Max_Length, bytes left); the walk stops when it is
//   reached. A chain whose newest position is out of the window is empty,
//   and then so are those of longer keys.
// - A chain is cut where its positions leave the window: links lead to older
//   positions only, so everything after the first one too far back is too.
// - Runs of one byte: when the current string starts with a run of r bytes
//   c, a chain holds the positions of earlier runs of c side by side. Within
//   one run, each older position sees one more byte of it, so its match is
//   one byte longer until it reaches r, and exactly r beyond (the current
//   run ends there). Only the position whose run equals r (or the oldest one
//   in the run and the window, if none does) can be the longest and nearest
//   of its run; the others are stepped over. A ring keeps where each
//   position's run starts, so an earlier run costs two comparisons however
//   long it is.
//
// Positions are stored as 32-bit values relative to a moving base, offset so
// that the value 0 (an empty head) always lies outside the window; they are
// rebased before they overflow. Every position from the first on must be
// inserted once, in order, and eight bytes must follow each position that is
// inserted or searched.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>

#include "common/format.h"
#include "lz77/byte_access.h"
#include "lz77/zeroed_array.h"

namespace vrel::lz77_detail {

// Bytes hashed by the chains' keys.
inline constexpr uint32_t kChainLongKey = 8;
inline constexpr uint32_t kChainMidKey = 4;
inline constexpr uint32_t kChainShortKey = MIN_LA_SIZE;
// Each chain's head table has 2^bits entries. With a window of 4095
// positions, the three- and four-byte tables are twice as large as the
// eight-byte one: a head that is a collision costs a search where most
// literals would otherwise stop at once, while a collision in the eight-byte
// chain costs one comparison. The tables (640 KiB) stay inside a core's
// second-level cache.
inline constexpr int kChainLongBits = 15;
inline constexpr int kChainMidBits = 16;
inline constexpr int kChainShortBits = 16;
template <uint32_t kKeyBytes>
inline constexpr int kChainHashBits = kKeyBytes == kChainLongKey  ? kChainLongBits
                                      : kKeyBytes == kChainMidKey ? kChainMidBits
                                                                  : kChainShortBits;

// The first eight bytes of a position as one word, first byte lowest.
inline uint64_t chain_key(const unsigned char* p) {
  uint64_t v = load64(p);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  return v;
}

// Hash of the first kKeyBytes bytes of a word built by chain_key.
template <uint32_t kKeyBytes>
inline uint32_t chain_hash(uint64_t key) {
  constexpr uint64_t kFactor = 0x9E3779B97F4A7C15ull;
  if constexpr (kKeyBytes < 8) key &= (uint64_t{1} << (8 * kKeyBytes)) - 1;
  return static_cast<uint32_t>((key * kFactor) >> (64 - kChainHashBits<kKeyBytes>));
}

class MatchChains {
 public:
  // Stored positions are rebased when they reach this value.
  static constexpr uint32_t kDefaultRebaseAt = 0x80000000u;
  // Bytes hashed by the longest key; also the bytes that must follow a position.
  static constexpr uint32_t kLongKey = kChainLongKey;

  // max_offset >= 1; input holds the whole input (size bytes), which must
  // outlive the finder. The parse begins at start (eight bytes must follow
  // it): the finder inserts the window before it, the min(start, max_offset)
  // positions [start - min(start, max_offset), start), itself. rebase_at
  // must be a power of two above twice the window (tests lower it to
  // exercise the rebase on short inputs).
  MatchChains(const unsigned char* input, uint64_t size, int32_t max_length, int32_t max_offset,
              uint64_t start = 0, uint32_t rebase_at = kDefaultRebaseAt);

  // Begins again at start over the same input, exactly as a finder made
  // there would, with the tables emptied in place (a finder reused for
  // another stretch costs no fresh memory).
  void restart(uint64_t start);

  // Position of the next search or insertion.
  uint64_t position() const { return position_; }

  // Longest match (nearest among equals) of the string at position() within
  // the window, capped at Max_Length and the bytes left. Returns the match
  // length, below 3 when there is no match, and sets distance. Does not
  // insert the position.
  uint32_t find(uint32_t& distance) const {
    // An empty three-byte chain leaves no match at all; most literals end
    // here.
    if (relative_ - heads(kShort)[chain_hash<kChainShortKey>(chain_key(input_ + position_))] >
        max_offset_) {
      distance = 0;
      return 0;
    }
    return find_present(distance);
  }

  // Inserts the strings from position() up to end (exclusive, at most
  // size - kLongKey + 1) and moves on to end.
  void insert_until(uint64_t end);
  // The same for the one string at position().
  void insert_one();

 private:
  enum Chain { kLong, kMid, kShort, kChains };

  // Where each chain's head table starts, and the size of all of them.
  static constexpr size_t kHeadsAt[kChains + 1] = {
      0, size_t{1} << kChainLongBits, (size_t{1} << kChainLongBits) + (size_t{1} << kChainMidBits),
      (size_t{1} << kChainLongBits) + (size_t{1} << kChainMidBits) +
          (size_t{1} << kChainShortBits)};

  const uint32_t* heads(Chain chain) const { return heads_.data() + kHeadsAt[chain]; }
  uint32_t* heads(Chain chain) { return heads_.data() + kHeadsAt[chain]; }
  // A ring slot: the links of the chains, then the run start.
  static constexpr uint32_t kRingStride = kChains + 1;
  // The links of a chain, and the first position of the run of one byte that
  // each position lies in: entry kRingStride * slot.
  const uint32_t* links(Chain chain) const { return rings_.data() + chain; }
  uint32_t* links(Chain chain) { return rings_.data() + chain; }
  const uint32_t* run_starts() const { return rings_.data() + kChains; }
  uint32_t* run_starts() { return rings_.data() + kChains; }

  // find, once the short chain holds a position of the window.
  uint32_t find_present(uint32_t& distance) const;
  // The walk in the eight-byte chain from node on, given the best match found
  // so far: at least eight bytes, or seven when node is known to share the
  // first eight.
  uint32_t walk_long(const unsigned char* current, uint32_t node, uint32_t run, uint32_t limit,
                     uint32_t best, uint32_t best_delta, uint32_t& distance) const;
  // The nearest three-byte match, once no longer match exists.
  uint32_t walk_short(const unsigned char* current, uint64_t key, uint32_t& distance) const;
  void rebase();

  const unsigned char* input_;
  uint64_t size_;
  uint32_t max_length_;
  uint32_t max_offset_;
  uint32_t slot_mask_;
  uint32_t rebase_at_;
  uint64_t position_ = 0;
  uint32_t relative_;   // stored value of position()
  uint32_t run_start_;  // stored value of the first position of the last inserted run
  // The head tables of the chains, one after the other, and the ring slots,
  // indexed by stored value modulo the ring size; both start empty (zero).
  ZeroedArray<uint32_t> heads_;
  ZeroedArray<uint32_t> rings_;
};

inline void MatchChains::insert_one() {
  const unsigned char* current = input_ + position_;
  const uint64_t key = chain_key(current);
  const uint32_t relative = relative_;
  const uint32_t slot = relative & slot_mask_;
  uint32_t& long_head = heads(kLong)[chain_hash<kChainLongKey>(key)];
  uint32_t& mid_head = heads(kMid)[chain_hash<kChainMidKey>(key)];
  uint32_t& short_head = heads(kShort)[chain_hash<kChainShortKey>(key)];
  const uint32_t run_start = position_ != 0 && current[0] == current[-1] ? run_start_ : relative;
  links(kLong)[kRingStride * (slot)] = long_head;
  long_head = relative;
  links(kMid)[kRingStride * (slot)] = mid_head;
  mid_head = relative;
  links(kShort)[kRingStride * (slot)] = short_head;
  short_head = relative;
  run_starts()[kRingStride * (slot)] = run_start;
  run_start_ = run_start;
  ++position_;
  relative_ = relative + 1;
  if (relative_ == rebase_at_) rebase();
}

inline void MatchChains::insert_until(uint64_t end) {
  // Members are copied to locals: the stores into the tables could otherwise
  // alias them and force reloads in the loop.
  const unsigned char* const input = input_;
  uint32_t* const long_heads = heads(kLong);
  uint32_t* const mid_heads = heads(kMid);
  uint32_t* const short_heads = heads(kShort);
  uint32_t* const long_links = links(kLong);
  uint32_t* const mid_links = links(kMid);
  uint32_t* const short_links = links(kShort);
  uint32_t* const runs = run_starts();
  const uint32_t slot_mask = slot_mask_;
  uint64_t pos = position_;
  uint32_t relative = relative_;
  uint32_t run_start = run_start_;
  // The byte before pos; none (a value no byte has) at the start.
  int previous = pos == 0 ? -1 : input[pos - 1];
  while (pos < end) {
    const uint64_t stop = std::min<uint64_t>(end, pos + (rebase_at_ - relative));
    for (; pos < stop; ++pos, ++relative) {
      const uint32_t slot = relative & slot_mask;
      const uint64_t key = chain_key(input + pos);
      uint32_t& long_head = long_heads[chain_hash<kChainLongKey>(key)];
      uint32_t& mid_head = mid_heads[chain_hash<kChainMidKey>(key)];
      uint32_t& short_head = short_heads[chain_hash<kChainShortKey>(key)];
      long_links[kRingStride * (slot)] = long_head;
      long_head = relative;
      mid_links[kRingStride * (slot)] = mid_head;
      mid_head = relative;
      short_links[kRingStride * (slot)] = short_head;
      short_head = relative;
      const int byte = input[pos];
      run_start = byte == previous ? run_start : relative;
      previous = byte;
      runs[kRingStride * (slot)] = run_start;
    }
    position_ = pos;
    relative_ = relative;
    run_start_ = run_start;
    if (relative == rebase_at_) {
      rebase();
      relative = relative_;
      run_start = run_start_;
    }
  }
}

}  // namespace vrel::lz77_detail
