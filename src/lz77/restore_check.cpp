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

// Whether the length bytes at a equal those distance bytes before them;
// `room` bytes from a on may be read. Where a vector may be read past the
// end, 16 bytes at a time with the differences gathered, one test at the end.
inline bool repeats(const unsigned char* a, uint32_t distance, uint32_t length, uint64_t room) {
  const unsigned char* b = a - distance;
#if defined(__SSE2__)
  constexpr uint32_t kVector = 16;
  if (length + kVector <= room) {
    uint32_t differ = 0;
    uint32_t i = 0;
    for (; i + kVector <= length; i += kVector) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
      const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
      differ |= static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, y))) ^ 0xFFFFu;
    }
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
    const uint32_t tail = (uint32_t{1} << (length - i)) - 1;
    differ |= (static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, y))) ^ 0xFFFFu) & tail;
    return differ == 0;
  }
#endif
  return lz77_detail::common_prefix(a, b, 0, length) == length;
}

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
    if (!repeats(known + p, distance, static_cast<uint32_t>(length), size - p)) return false;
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
