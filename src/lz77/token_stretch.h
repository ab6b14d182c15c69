// Stretches of 64 tokens taken whole, without walking them item by item:
// which of their tokens are distance tokens, and each token's row in tables
// indexed by role and value.
//
// A token below 256 is a literal; a token of 256 or more is a length token
// unless it is a distance, and the token after a length token is its
// distance, whatever its value (1..4096 in a valid stream). So in a run of
// tokens of 256 or more that starts on an item, length and distance tokens
// alternate; a run that starts on a distance starts one later. This is the
// pattern of escape characters that escape the character after them, and
// the same carry arithmetic finds the escaped positions: runs of odd length
// starting on even and on odd positions are told apart by one addition, whose
// carry out says whether the stretch ends on a length token.
//
// Rows: literal/length tokens 0..511, then distance tokens 0..4096 from
// kDistRow on, then one row for every larger distance; row kDistRow (the
// distance 0) also takes every literal/length token of 512 or more. Valid
// tokens thus have rows of their own and every fault a shared row.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/format.h"
#include "lz77/byte_access.h"
#include "lz77/token_groups.h"

namespace vrel {

inline constexpr uint32_t kStretchTokens = 64;

// Bit k is set when token k of the kStretchTokens tokens at `tokens` is 256
// or more.
inline uint64_t non_literal_mask64(const char* tokens) {
  static_assert(kStretchTokens == 4 * kTokenGroup);
  return uint64_t{non_literal_mask(tokens)} |
         uint64_t{non_literal_mask(tokens + 2 * kTokenGroup)} << kTokenGroup |
         uint64_t{non_literal_mask(tokens + 4 * kTokenGroup)} << (2 * kTokenGroup) |
         uint64_t{non_literal_mask(tokens + 6 * kTokenGroup)} << (3 * kTokenGroup);
}

// The distance tokens of a stretch: others has bit k set for its tokens of
// 256 or more, and carry (0 or 1) says whether its first token is a distance
// (the token before it was a length token). Returns bit k set for each
// distance token and leaves in carry whether the token after the stretch is
// one.
inline uint64_t distance_tokens(uint64_t others, uint64_t& carry) {
  constexpr uint64_t kEven = 0x5555555555555555u;
  const uint64_t lengths_or_runs = others & ~carry;  // token 0 is no length token when a distance
  const uint64_t after = lengths_or_runs << 1 | carry;
  const uint64_t odd_starts = lengths_or_runs & ~kEven & ~after;
  uint64_t even_runs;
  carry = __builtin_add_overflow(odd_starts, lengths_or_runs, &even_runs) ? 1 : 0;
  return (kEven ^ (even_runs << 1)) & after;
}

// The same, token by token: the plain definition the arithmetic is tested
// against.
inline uint64_t distance_tokens_plain(uint64_t others, uint64_t& carry) {
  uint64_t distances = 0;
  bool distance = carry != 0;
  for (uint32_t k = 0; k < kStretchTokens; ++k) {
    const bool length = !distance && ((others >> k) & 1) != 0;
    if (distance) distances |= uint64_t{1} << k;
    distance = length;
  }
  carry = distance ? 1 : 0;
  return distances;
}

inline constexpr size_t kDistRow = kSymbolLimit;
inline constexpr size_t kTokenRows = kDistRow + kMaxDistance + 2;
inline constexpr uint16_t kLiteralRowLimit = kDistRow;                  // row of the largest tokens
inline constexpr uint16_t kDistRowLimit = kDistRow + kMaxDistance + 1;  // the same for distances
inline constexpr uint16_t kEndMarkerRow = kDistRow + kEndMarkerDistance;

// The row of a token, distance being 0 or 1.
inline size_t token_row(uint16_t token, uint64_t distance) {
  return distance != 0 ? kDistRow + std::min<size_t>(token, kDistRowLimit - kDistRow)
                       : std::min<size_t>(token, kLiteralRowLimit);
}

// The rows of the kStretchTokens tokens at stretch, whose distance tokens
// distances marks, without a branch (a token's role is as unpredictable as
// the data): token + kDistRow for a distance, both clamped to their limit.
inline void stretch_rows(const char* stretch, uint64_t distances, uint16_t* rows) {
#if defined(__SSE2__)
  const __m128i bits = _mm_setr_epi16(1, 2, 4, 8, 16, 32, 64, 128);
  const __m128i dist_row = _mm_set1_epi16(kDistRow);
  const __m128i literal_limit = _mm_set1_epi16(kLiteralRowLimit);
  const __m128i limit_step = _mm_set1_epi16(kDistRowLimit - kLiteralRowLimit);
  for (uint32_t k = 0; k < kStretchTokens; k += 8) {
    const __m128i tokens = _mm_loadu_si128(reinterpret_cast<const __m128i*>(stretch + 2 * k));
    const __m128i lane_bits = _mm_set1_epi16(static_cast<int16_t>((distances >> k) & 0xFF));
    const __m128i is_distance = _mm_cmpeq_epi16(_mm_and_si128(lane_bits, bits), bits);
    const __m128i row = _mm_adds_epu16(tokens, _mm_and_si128(is_distance, dist_row));
    const __m128i limit = _mm_add_epi16(literal_limit, _mm_and_si128(is_distance, limit_step));
    // min(row, limit) on unsigned lanes
    const __m128i clamped = _mm_sub_epi16(row, _mm_subs_epu16(row, limit));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(rows + k), clamped);
  }
#else
  for (uint32_t k = 0; k < kStretchTokens; ++k) {
    rows[k] =
        static_cast<uint16_t>(token_row(lz77_detail::load_token(stretch, k), (distances >> k) & 1));
  }
#endif
}

}  // namespace vrel
