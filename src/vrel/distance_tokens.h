// Which tokens of a stretch of 64 are distance tokens, without walking them.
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
#pragma once

#include <cstdint>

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

}  // namespace vrel
