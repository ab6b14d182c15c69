// check_restore: the items of a stretch compared with the known bytes they
// must restore to, one walk (lz77/token_walk.h), stopping at the first that
// does not.
#include "lz77/restore_check.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/format.h"
#include "lz77/byte_access.h"
#include "lz77/token_walk.h"

namespace vrel {

namespace {

// The visitor: p is the known byte the next item restores to.
struct Comparer {
  const unsigned char* known;
  uint64_t size;
  uint64_t p;
  uint32_t window;
  bool ended = false;

  bool group_room(size_t) const { return true; }
  void group(const char*) {}
  bool literals(const char* group, uint32_t first, uint32_t count) {
    if (count > size - p) return false;
#if defined(__SSE2__)
    // The group's low bytes against the known bytes placed so that token k
    // meets its byte (every token before `first` in the group took at least
    // a byte, so p >= first).
    if (p - first + kTokenGroup <= size) {
      const __m128i low = _mm_packus_epi16(
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(group)),
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(group + sizeof(__m128i))));
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(known + p - first));
      const auto equal = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(low, bytes)));
      const uint32_t run = ((uint32_t{1} << count) - 1) << first;
      p += count;
      return (equal & run) == run;
    }
#endif
    for (uint32_t k = first; k < first + count; ++k) {
      if (known[p++] != static_cast<unsigned char>(group[2 * k])) return false;
    }
    return true;
  }
  bool more(size_t) const { return true; }
  bool literal(size_t, uint16_t token) {
    if (p == size || known[p] != token) return false;
    ++p;
    return true;
  }
  bool length(size_t, uint16_t token) const { return token <= kLastLengthToken; }
  bool match(size_t, uint16_t token, uint16_t distance) {
    if (distance == window + 1) {
      ended = true;
      return false;
    }
    const uint64_t length = token - kLengthTokenBias;
    if (distance == 0 || distance > window || distance > p || length > size - p) return false;
    const auto whole = static_cast<uint32_t>(length);
    if (lz77_detail::common_prefix(known + p, known + p - distance, 0, whole) != whole) {
      return false;
    }
    p += length;
    return true;
  }
};

}  // namespace

RestoreCheck check_restore(std::string_view tokens, std::string_view known, uint64_t at,
                           int32_t max_offset) {
  Comparer comparer{reinterpret_cast<const unsigned char*>(known.data()), known.size(), at,
                    static_cast<uint32_t>(max_offset)};
  const size_t n = tokens.size() / 2;
  const WalkStop stop = walk_tokens(tokens.data(), 0, n, comparer);
  RestoreCheck check;
  check.restored = comparer.p - at;
  check.ended = comparer.ended;
  check.exact = tokens.size() % 2 == 0 &&
                (stop.end == WalkEnd::kDone ? stop.at == n : comparer.ended && stop.at + 2 == n);
  return check;
}

}  // namespace vrel
