// Little helpers for reading token streams and comparing input bytes.
//
// Tokens are 16-bit values stored low byte first at even byte offsets.
// common_prefix compares sixteen (or eight) bytes at a time and never reads
// past b + limit (a always lies before b in the input, so it stays in bounds
// too).
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vrel::lz77_detail {

inline uint16_t load_token(const char* stream, uint64_t index) {
  unsigned char bytes[2];
  std::memcpy(bytes, stream + 2 * index, 2);
  return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
}

inline uint64_t load64(const unsigned char* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Number of leading equal bytes of a and b, counted on from len (the first
// len bytes are known to be equal) and capped at limit.
inline uint32_t common_prefix(const unsigned char* a, const unsigned char* b, uint32_t len,
                              uint32_t limit) {
#if defined(__SSE2__)
  constexpr uint32_t kVector = 16;
  while (len + kVector <= limit) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + len));
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + len));
    const uint32_t differ =
        static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, y))) ^ 0xFFFFu;
    if (differ != 0) return len + static_cast<uint32_t>(std::countr_zero(differ));
    len += kVector;
  }
#endif
  constexpr uint32_t kWord = sizeof(uint64_t);
  while (len + kWord <= limit) {
    const uint64_t diff = load64(a + len) ^ load64(b + len);
    if (diff != 0) {
      if constexpr (std::endian::native == std::endian::little) {
        return len + static_cast<uint32_t>(std::countr_zero(diff)) / 8;
      } else {
        return len + static_cast<uint32_t>(std::countl_zero(diff)) / 8;
      }
    }
    len += kWord;
  }
  while (len < limit && a[len] == b[len]) ++len;
  return len;
}

}  // namespace vrel::lz77_detail
