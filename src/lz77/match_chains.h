// Exact accelerated match finder of the compressor: hash chains in cascade.
//
// Every position of the window is kept in three chains, newest first: one
// per hash of its first eight bytes, one per hash of its first four and one
// per hash of its first three. A chain is a head table (the newest position
// of each hash) and a link per position to the next older position of the
// same hash, kept in a ring of window size; inserting a position is two
// stores per chain, and a search happens only where the compressor emits an
// item.
//
// Why a search finds exactly what the exhaustive scan finds:
// - Every candidate is verified byte by byte against the current string, so
//   a hash collision never yields a false match.
// - A match of eight bytes or more starts with the same eight bytes as the
//   current string, so every such candidate is in the eight-byte chain of the
//   current hash. If that chain holds one in the window, the longest match
//   and the nearest of the longest are both in the chain; walking it newest
//   (nearest) first and keeping only strictly longer matches chooses exactly
//   the pair of the exhaustive scan. The walk stops at the length cap.
// - Otherwise every match is shorter than eight bytes. Those of four bytes or
//   more are all in the four-byte chain, walked the same way; that walk stops
//   at seven bytes (nothing longer exists) or at the cap.
// - Otherwise every match has exactly three bytes, and all are in the
//   three-byte chain: its first verified candidate is the nearest.
// - A chain is cut where its positions leave the window: links lead to older
//   positions only, so everything after the first one too far back is too.
// - Runs of one byte: when the current string starts with a run of r bytes
//   c, a chain holds the positions of earlier runs of c side by side. Within
//   one run, each older position sees one more byte of it, so its match is
//   one byte longer until it reaches r, and exactly r beyond (the current
//   run ends there). Only the position whose run equals r (or the oldest one
//   in the run and the window, if none does) can be the longest and nearest
//   of its run; the others are stepped over. The ring keeps where each
//   position's run starts.
//
// Positions are stored as 32-bit values relative to a moving base, offset so
// that the value 0 (an empty head) always lies outside the window; they are
// rebased before they overflow. Every position from the first on must be
// inserted once, in order, and eight bytes must follow each position that is
// inserted or searched.
#pragma once

#include <cstdint>
#include <vector>

namespace vrel::lz77_detail {

class MatchChains {
 public:
  // Stored positions are rebased when they reach this value.
  static constexpr uint32_t kDefaultRebaseAt = 0x80000000u;
  // Bytes hashed by the longest key; also the bytes that must follow a position.
  static constexpr uint32_t kLongKey = 8;

  // max_offset >= 1; input holds the whole input (size bytes), which must
  // outlive the finder. rebase_at must be a power of two above twice the
  // window (tests lower it to exercise the rebase on short inputs).
  MatchChains(const unsigned char* input, uint64_t size, int32_t max_length, int32_t max_offset,
              uint32_t rebase_at = kDefaultRebaseAt);

  // Position of the next search or insertion.
  uint64_t position() const { return position_; }

  // Longest match (nearest among equals) of the string at position() within
  // the window, capped at Max_Length and the bytes left. Returns the match
  // length, below 3 when there is no match, and sets distance. Does not
  // insert the position.
  uint32_t find(uint32_t& distance) const;

  // Inserts the strings from position() up to end (exclusive) and moves on
  // to end.
  void insert_until(uint64_t end);

 private:
  enum Chain { kLong, kMid, kShort, kChains };

  // A ring slot: the links of one position and the start of its run.
  struct Slot {
    uint32_t link[kChains];  // next older position of the same hash, per chain
    uint32_t run_start;      // first position of the run of one byte it lies in
  };

  // key: the first eight bytes of the current string; run: its leading run
  // of equal bytes and limit its length cap, both at most Max_Length and the
  // bytes left.
  uint32_t walk_long(const unsigned char* current, uint64_t key, uint32_t run, uint32_t limit,
                     uint32_t& distance) const;
  template <Chain kChain, uint32_t kKeyBytes>
  uint32_t walk_short(const unsigned char* current, uint64_t key, uint32_t run, uint32_t limit,
                      uint32_t enough, uint32_t& distance) const;
  const uint32_t* heads(Chain chain) const;
  void rebase();

  const unsigned char* input_;
  uint64_t size_;
  uint32_t max_length_;
  uint32_t max_offset_;
  uint32_t slot_mask_;
  uint32_t rebase_at_;
  uint64_t position_ = 0;
  uint32_t relative_;            // stored value of position()
  uint32_t run_start_ = 0;       // stored value of the first position of the last inserted run
  std::vector<uint32_t> heads_;  // the head tables of the chains, one after the other
  std::vector<Slot> slots_;      // indexed by stored value modulo the ring size
};

}  // namespace vrel::lz77_detail
