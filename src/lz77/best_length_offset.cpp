// The match finder's contract as a plain exhaustive scan.
//
// Every distance 1..history is tried in increasing order; a match is counted
// byte by byte (it may overlap the bytes it repeats) up to Max_Length and the
// bytes remaining. Two-byte matches do not exist, and only a strictly longer
// match replaces the one found so far, so the nearest of the longest wins.
// The compressor uses a faster finder that makes the same choice; this scan
// covers the last bytes of the input, where that finder does not reach.
#include <algorithm>

#include "lz77/lz77.h"

namespace vrel {

int32_t best_length_offset(uint16_t& offset, const unsigned char* position, uint64_t data_size,
                           int32_t history, int32_t Max_Length) {
  offset = 0;
  if (history <= 0) return 1;
  const uint64_t cap = std::min<uint64_t>(static_cast<uint64_t>(Max_Length), data_size);
  uint64_t best = 0;
  for (int32_t d = 1; d <= history; ++d) {
    const unsigned char* source = position - d;
    if (source[0] != position[0]) continue;
    uint64_t k = 0;
    while (k < cap && position[k] == source[k]) ++k;
    if (k == 2) k = 1;
    if (k > best) {
      best = k;
      offset = static_cast<uint16_t>(d);
    }
    if (best == cap) break;
  }
  if (best < static_cast<uint64_t>(MIN_LA_SIZE)) {
    offset = 0;
    return 1;
  }
  return static_cast<int32_t>(best);
}

}  // namespace vrel
