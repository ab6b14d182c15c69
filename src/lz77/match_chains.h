// Exact accelerated match finder of the compressor: hash chains in cascade.
//
// Every position of the window is kept in three chains, newest first: one
// per hash of its first eight bytes, one per hash of its first four and one
// per hash of its first three. A chain is a head table (the newest position
// of each hash) and a link per position to the next older position of the
// same hash, kept in a ring; a position's slot of the ring holds its three
// links and the start of its run, side by side, written in one store.
//
// The chains depend on the input alone, not on the parse: a position's link
// is the newest earlier position of its hash, whatever items cover them. So
// positions are linked ahead of the parse, a block at a time, in one
// streaming loop that does all the hashing; a search starts each chain from
// its own position's links (the chain as it stood before the position) and
// reads no head table. The ring holds the window and the positions linked
// ahead of it: twice the window, rounded up to a power of two. Moving on
// (insert_until, insert_one) only links the next block once the parse
// reaches the end of the linked positions.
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
//   and then so are those of longer keys; with the eight-byte chain empty,
//   no match is longer than seven bytes, and the walk stops at seven.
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
// rebased before they overflow. Every position from the first on is linked
// once, in order, and eight bytes must follow each position that is linked
// or searched.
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
// positions, the three- and four-byte tables are four times as large as the
// eight-byte one: a head that is a collision costs a search where most
// literals would otherwise stop at once, while a collision in the eight-byte
// chain costs one comparison. The head tables (576 KiB) and the ring of
// 8192 slots (128 KiB) stay inside a core's second-level cache.
inline constexpr int kChainLongBits = 14;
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

// Hash of the first kKeyBytes bytes of a word built by chain_key, from the
// product of the word and kChainHashFactor: the top bits of its low
// 8 * kKeyBytes bits, a multiplicative hash of those bytes alone (the low
// bits of a product depend only on the low bits of its factors). So one
// product gives the hashes of all three keys.
inline constexpr uint64_t kChainHashFactor = 0x9E3779B97F4A7C15ull;
template <uint32_t kKeyBytes>
inline uint32_t chain_hash_of_product(uint64_t product) {
  constexpr int kBits = kChainHashBits<kKeyBytes>;
  constexpr int kKeyBits = 8 * static_cast<int>(kKeyBytes);
  static_assert(kBits <= kKeyBits);
  return static_cast<uint32_t>(product >> (kKeyBits - kBits)) & ((uint32_t{1} << kBits) - 1);
}
class MatchChains {
 public:
  // Stored positions are rebased when they reach this value.
  static constexpr uint32_t kDefaultRebaseAt = 0x80000000u;
  // Bytes hashed by the longest key; also the bytes that must follow a position.
  static constexpr uint32_t kLongKey = kChainLongKey;
  // Positions linked ahead of the parse at a time (fewer with small windows).
  static constexpr uint32_t kAheadBlock = 4096;

  // max_offset >= 1; input holds the whole input (size bytes), which must
  // outlive the finder. The parse begins at start (eight bytes must follow
  // it): the finder inserts the window before it, the min(start, max_offset)
  // positions [start - min(start, max_offset), start), itself. rebase_at
  // must be a power of two; one below twice the ring is raised to that
  // (tests lower it to exercise the rebase on short inputs).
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
    // No earlier string with the same three-byte hash in the window leaves
    // no match at all; most literals end here.
    const uint32_t relative = stored_position();
    const uint32_t* const own = slot_of(relative);
    if (relative - own[kShort] > max_offset_) {
      distance = 0;
      return 0;
    }
    if (relative - own[kMid] <= max_offset_) return find_present(distance);
    // No four-byte match: the nearest three-byte one, most often the newest
    // candidate of the three-byte chain.
    const unsigned char* current = input_ + position_;
    constexpr uint64_t kThreeBytes = (uint64_t{1} << (8 * kChainShortKey)) - 1;
    const uint32_t delta = relative - own[kShort];
    if (((chain_key(current - delta) ^ chain_key(current)) & kThreeBytes) == 0) {
      distance = delta;
      return kChainShortKey;
    }
    distance = 0;
    return walk_short(current, chain_key(current), distance);
  }

  // Inserts the strings from position() up to end (exclusive, at most
  // size - kLongKey + 1) and moves on to end.
  void insert_until(uint64_t end) {
    position_ = end;
    if (end >= linked_ && end < linked_end_) link_ahead();
  }
  // The same for the one string at position().
  void insert_one() { insert_until(position_ + 1); }

 private:
  enum Chain { kLong, kMid, kShort, kChains };

  // Where each chain's head table starts, then the ring; the size of the
  // head tables.
  static constexpr size_t kHeadsAt[kChains + 1] = {
      0, size_t{1} << kChainLongBits, (size_t{1} << kChainLongBits) + (size_t{1} << kChainMidBits),
      (size_t{1} << kChainLongBits) + (size_t{1} << kChainMidBits) +
          (size_t{1} << kChainShortBits)};
  // A ring slot: the links of the chains, then the run start.
  static constexpr uint32_t kRingStride = kChains + 1;
  static constexpr uint32_t kRunStart = kChains;

  uint32_t stored_position() const { return static_cast<uint32_t>(position_ + bias_); }
  uint32_t* heads(Chain chain) { return tables_.data() + kHeadsAt[chain]; }
  // The ring slot of the position with the stored value at: the links of its
  // chains (entry chain) and the first position of the run of one byte it
  // lies in (entry kRunStart).
  const uint32_t* ring() const { return tables_.data() + kHeadsAt[kChains]; }
  uint32_t* ring() { return tables_.data() + kHeadsAt[kChains]; }
  const uint32_t* slot_of(uint32_t at) const { return ring() + kRingStride * (at & slot_mask_); }

  // find, once the short and the four-byte chain both hold a position of
  // the window.
  uint32_t find_present(uint32_t& distance) const;
  // The walk in the eight-byte chain from node on, given the best match found
  // so far: at least eight bytes, or seven when node is known to share the
  // first eight.
  uint32_t walk_long(const unsigned char* current, uint32_t node, uint32_t run, uint32_t limit,
                     uint32_t best, uint32_t best_delta, uint32_t& distance) const;
  // The nearest three-byte match, once no longer match exists.
  uint32_t walk_short(const unsigned char* current, uint64_t key, uint32_t& distance) const;
  // Links the positions from linked_ on, up to a block ahead of position().
  void link_ahead();
  // Links the positions from linked_ up to end (exclusive).
  void link_until(uint64_t end);
  void rebase();

  const unsigned char* input_;
  uint64_t size_;
  uint64_t linked_end_;  // the end of the positions that have eight bytes ahead
  uint32_t max_length_;
  uint32_t max_offset_;
  uint32_t slot_mask_;
  uint32_t lead_;  // positions linked ahead of position() at most
  uint32_t rebase_at_;
  uint64_t position_ = 0;
  uint64_t linked_ = 0;  // the first position not yet linked
  uint64_t bias_ = 0;    // stored value = position + bias, modulo 2^32
  uint32_t run_start_;   // stored value of the first position of the last linked run
  // The head tables of the chains, one after the other, then the ring slots
  // (indexed by stored value modulo the ring size); all start empty (zero).
  ZeroedArray<uint32_t> tables_;
};

}  // namespace vrel::lz77_detail
