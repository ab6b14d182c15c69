// Flat block statistics for the hot paths of this module: symbol counts in
// arrays indexed by symbol, the item walk over a stretch of tokens with its
// checks, code lengths from flat counts, and the exact payload size priced
// from counts and code lengths.
//
// Token stream facts relied on: 16-bit little-endian tokens; a token below
// 256 is a literal, a token of 256..511 is a length token followed by its
// distance token (1..4096), and the distance 4096 marks the end marker.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "common/check.h"
#include "common/format.h"
#include "huffman/huffman.h"
#include "lz77/lz77.h"
#include "lz77/token_walk.h"
#include "optimizers/dist_code.h"
#include "optimizers/huffman_table.h"

namespace vrel {

// Code lengths indexed by symbol (0 for symbols without a code).
using LiteralLengths = std::array<uint8_t, kSymbolLimit>;
using DistLengths = std::array<uint8_t, kDistCodeCount>;

// Occurrences of each literal/length symbol and each distance code.
template <class Count>
struct FlatCounts {
  std::array<Count, kSymbolLimit> literal{};
  std::array<Count, kDistCodeCount> dist{};
};

// The token at index i of a stream (byte offset 2 i).
inline uint16_t token_at(std::string_view istr, size_t i) {
  const auto* p = reinterpret_cast<const unsigned char*>(istr.data()) + 2 * i;
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// The counting visitor of the token walk (lz77/token_walk.h): adds every
// item to counts and sums the uncompressed bytes they stand for; it stops
// right after the end marker, or at a symbol of 512 or more or a distance
// outside 1..4096 (fault says which). A length token is counted before its
// distance is read.
template <class Count>
struct ItemCounter {
  enum Fault : uint8_t { kNone, kSymbol, kDistance };

  FlatCounts<Count>& counts;
  uint32_t origin_size = 0;
  Fault fault = kNone;

  // Item by item: counting gains nothing from the group mask, since every
  // literal is counted on its own anyway.
  bool group_room(size_t) const { return false; }
  void group(const char*) {}
  bool more(size_t) const { return true; }
  bool literals(const char* group, uint32_t first, uint32_t count) {
    for (uint32_t k = first; k < first + count; ++k) {
      ++counts.literal[lz77_detail::load_token(group, k)];
    }
    origin_size += count;
    return true;
  }
  bool literal(size_t, uint16_t token) {
    ++counts.literal[token];
    ++origin_size;
    return true;
  }
  bool length(size_t, uint16_t token) {
    if (token >= kSymbolLimit) {
      fault = kSymbol;
      return false;
    }
    ++counts.literal[token];
    return true;
  }
  bool match(size_t, uint16_t token, uint16_t distance) {
    if (distance == 0 || distance > kMaxDistance) {
      fault = kDistance;
      return false;
    }
    ++counts.dist[kDistTables.code[distance]];
    if (distance == kEndMarkerDistance) return false;
    origin_size += token - kLengthTokenBias;
    return true;
  }
};

// The same counts as the walk of HuffmanTable by whole stretches of 64
// tokens (item_count_fast.cpp), for long stretches; nothing, and counts
// untouched, where the walk would fail or the stretch is short.
std::optional<uint32_t> count_items_fast(std::string_view istr, FlatCounts<uint32_t>& counts);
std::optional<uint32_t> count_items_fast(std::string_view istr, FlatCounts<uint64_t>& counts);

// The counting walk of HuffmanTable on flat counts: adds the items of a
// stretch to counts and returns the uncompressed bytes they stand for. The
// walk stops right after the end marker or at the end of the stretch; a
// length token must be followed by its distance inside the stretch. (It bears
// the name of the statistics step, which its failure messages report.) A
// failure on an item carries the item's first token, counted in the stretch
// (see in_stretch). Long stretches are counted by count_items_fast unless
// whole_stretches is false (the tests' reference); the others, and those it
// declines, item by item.
template <class Count>
uint32_t HuffmanTable(std::string_view istr, FlatCounts<Count>& counts,
                      bool whole_stretches = true) {
  VREL_CHECK(istr.size() % 2 == 0, kStatsOddLength);
  if (whole_stretches) {
    if (const std::optional<uint32_t> origin = count_items_fast(istr, counts)) return *origin;
  }
  ItemCounter<Count> counter{counts};
  const WalkStop stop = walk_tokens(istr.data(), 0, istr.size() / 2, counter);
  try {
    VREL_CHECK(counter.fault != counter.kSymbol, kStatsSymbolRange);
    VREL_CHECK(stop.end != WalkEnd::kNoDistance, kStatsNoDistance);
    VREL_CHECK(counter.fault != counter.kDistance, kStatsDistanceRange);
  } catch (CheckFailure& failure) {
    failure.place().token = stop.at;
    throw;
  }
  return counter.origin_size;
}

// Runs walk, a walk over the stretch of a token stream that starts at byte
// start; the token of a failure's place, counted in the stretch, becomes the
// token of the whole stream.
template <class Walk>
auto in_stretch(uint64_t start, const Walk& walk) -> decltype(walk()) {
  try {
    return walk();
  } catch (CheckFailure& failure) {
    if (failure.place().token) *failure.place().token += start / 2;
    throw;
  }
}

// Code lengths of the codes HuffmanCodes builds for the given counts (only
// symbols with a non-zero count are members of the alphabet).
void literal_code_lengths(const std::array<uint32_t, kSymbolLimit>& counts, LiteralLengths& lengths,
                          HeapMoves moves = HeapMoves::kBranch);
void dist_code_lengths(const std::array<uint32_t, kDistCodeCount>& counts, DistLengths& lengths);

// Rounds a payload bit count up to whole words, in bytes (unsigned 32-bit).
constexpr uint32_t payload_bytes_of_bits(uint32_t bits) {
  return (bits + kPayloadWordBits - 1) / kPayloadWordBits * kPayloadWordBytes;
}

// Payload bytes of a block: every symbol costs its code length, every
// distance code its code length plus its extra bits; the bit count (unsigned
// 32-bit) is padded to a multiple of 64 bits.
template <class Count>
uint32_t payload_bytes(const FlatCounts<Count>& counts, const LiteralLengths& literal_lengths,
                       const DistLengths& dist_lengths) {
  uint64_t bits = 0;
  for (size_t s = 0; s < kSymbolLimit; ++s)
    bits += uint64_t(counts.literal[s]) * literal_lengths[s];
  for (unsigned c = 0; c < kDistCodeCount; ++c)
    bits += uint64_t(counts.dist[c]) * (dist_lengths[c] + dist_extra_bits(c));
  return payload_bytes_of_bits(static_cast<uint32_t>(bits));
}

// The full record (count maps, code maps, payload size) of flat counts.
HuffmanInfo info_from_counts(const FlatCounts<uint64_t>& counts, uint32_t origin_size);
// Only its sizes (origin_size, payload_size; no maps), from the code lengths
// alone: for blocks whose codes are not kept.
HuffmanInfo sizes_from_counts(const FlatCounts<uint64_t>& counts, uint32_t origin_size);

}  // namespace vrel
