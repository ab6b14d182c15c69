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
#include <string_view>

#include "common/check.h"
#include "common/format.h"
#include "lz77/lz77.h"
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

// The counting walk of HuffmanTable on flat counts: adds the items of a
// stretch to counts and returns the uncompressed bytes they stand for. The
// walk stops right after the end marker or at the end of the stretch; a
// length token must be followed by its distance inside the stretch. (It bears
// the name of the statistics step, which its failure messages report.) A
// failure on an item carries the item's first token, counted in the stretch
// (see in_stretch).
template <class Count>
uint32_t HuffmanTable(std::string_view istr, FlatCounts<Count>& counts) {
  VREL_CHECK(istr.size() % 2 == 0, kStatsOddLength);
  const size_t n = istr.size() / 2;
  uint32_t origin_size = 0;
  size_t i = 0;
  try {
    while (i < n) {
      const uint16_t symbol = token_at(istr, i);
      VREL_CHECK(symbol < kSymbolLimit, kStatsSymbolRange);
      ++counts.literal[symbol];
      if (symbol < kFirstLengthToken) {
        ++origin_size;
        ++i;
        continue;
      }
      VREL_CHECK(i + 1 < n, kStatsNoDistance);
      const uint16_t distance = token_at(istr, i + 1);
      VREL_CHECK(distance != 0 && distance <= kMaxDistance, kStatsDistanceRange);
      ++counts.dist[kDistTables.code[distance]];
      if (distance == kEndMarkerDistance) break;
      origin_size += symbol - kLengthTokenBias;
      i += 2;
    }
  } catch (CheckFailure& failure) {
    failure.place().token = i;
    throw;
  }
  return origin_size;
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
void literal_code_lengths(const std::array<uint32_t, kSymbolLimit>& counts,
                          LiteralLengths& lengths);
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

}  // namespace vrel
