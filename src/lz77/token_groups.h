// Token groups: which of sixteen consecutive tokens are not literals.
//
// Walks over a token stream must go item by item (a literal is one token, a
// match two, and a distance token may hold any value of 1 to 4096, so it
// cannot be told from a length token on its own). Knowing which tokens of a
// group are 256 or more lets a walk find the group's items from that mask
// alone: from an item boundary, the next token of 256 or more is a length
// token, every token before it a literal, and the token after it its
// distance. Tokens are 16-bit values stored low byte first.
#pragma once

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/format.h"
#include "lz77/byte_access.h"

namespace vrel {

inline constexpr uint32_t kTokenGroup = 16;

// Bit k is set when token k of the kTokenGroup tokens at `tokens` is 256 or
// more.
inline uint32_t non_literal_mask(const char* tokens) {
#if defined(__SSE2__)
  const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(tokens));
  const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(tokens + 16));
  const __m128i high = _mm_packus_epi16(_mm_srli_epi16(first, 8), _mm_srli_epi16(second, 8));
  const auto literals =
      static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(high, _mm_setzero_si128())));
  return ~literals & ((uint32_t{1} << kTokenGroup) - 1);
#else
  uint32_t mask = 0;
  for (uint32_t k = 0; k < kTokenGroup; ++k) {
    if (lz77_detail::load_token(tokens, k) >= kFirstLengthToken) mask |= uint32_t{1} << k;
  }
  return mask;
#endif
}

}  // namespace vrel
