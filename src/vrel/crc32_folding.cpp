// CRC-32/MPEG-2 by carry-less multiplication, 64 bytes per step.
//
// Read 16 bytes with their order reversed, a 128-bit register holds a
// polynomial over GF(2) whose top bit is the first bit of the message, just
// as the CRC weighs it. The CRC of a message M is M(x)·x^32 mod P, so any
// polynomial congruent to M modulo P gives the same CRC. Four such registers
// cover 64 consecutive bytes; moving on by 64 bytes multiplies each by x^512,
// which is done congruently by multiplying its two 64-bit halves by
// x^576 mod P and x^512 mod P (products of at most 95 bits) and adding the next
// 16 bytes. The four are then folded into one the same way, 16 bytes at a
// time, and the last 16 bytes of that one polynomial, taken as a message of
// their own with a zero register, give the CRC of everything folded; the bytes
// after the last whole 16 continue from there through the tables. The seed
// enters by being added to the first four bytes, which is what the register
// does to them.
#include "vrel/crc32_parts.h"

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace vrel::crc_detail {

#if defined(__x86_64__)

namespace {

constexpr size_t kLane = 16;
constexpr size_t kLanes = 4;
constexpr size_t kStride = kLane * kLanes;
constexpr unsigned kLaneBits = 8 * kLane;
constexpr unsigned kStrideBits = 8 * kStride;
constexpr unsigned kHalfBits = 64;

#define VREL_FOLDING_TARGET __attribute__((target("pclmul,ssse3")))

VREL_FOLDING_TARGET inline __m128i load_reversed(const unsigned char* p) {
  const __m128i reverse = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), reverse);
}

// x·x^bits, congruently: the high half times x^(bits+64), the low half times x^bits.
VREL_FOLDING_TARGET inline __m128i fold(__m128i x, __m128i constants) {
  return _mm_xor_si128(_mm_clmulepi64_si128(x, constants, 0x11),
                       _mm_clmulepi64_si128(x, constants, 0x00));
}

VREL_FOLDING_TARGET inline __m128i constants_for(unsigned bits) {
  return _mm_set_epi64x(static_cast<long long>(x_power_mod(bits + kHalfBits)),
                        static_cast<long long>(x_power_mod(bits)));
}

}  // namespace

// One CPUID query (leaf 1: feature bits in ECX), made when first needed. The
// compiler's own feature probe is not used: it runs at every start, before
// main, and makes a dozen such queries, each of which a virtual machine may
// have to trap (tens of microseconds per run in all).
bool crc32_folding_available() {
  static const bool available = [] {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    __cpuid(1, eax, ebx, ecx, edx);
    return (ecx & bit_PCLMUL) != 0 && (ecx & bit_SSSE3) != 0;
  }();
  return available;
}

VREL_FOLDING_TARGET uint32_t crc32_by_folding(uint32_t seed, const unsigned char* data,
                                              size_t size) {
  const __m128i by_stride = constants_for(kStrideBits);
  const __m128i by_lane = constants_for(kLaneBits);
  __m128i x0 = _mm_xor_si128(load_reversed(data), _mm_set_epi32(static_cast<int>(seed), 0, 0, 0));
  __m128i x1 = load_reversed(data + kLane);
  __m128i x2 = load_reversed(data + 2 * kLane);
  __m128i x3 = load_reversed(data + 3 * kLane);
  data += kStride;
  size -= kStride;
  for (; size >= kStride; data += kStride, size -= kStride) {
    x0 = _mm_xor_si128(fold(x0, by_stride), load_reversed(data));
    x1 = _mm_xor_si128(fold(x1, by_stride), load_reversed(data + kLane));
    x2 = _mm_xor_si128(fold(x2, by_stride), load_reversed(data + 2 * kLane));
    x3 = _mm_xor_si128(fold(x3, by_stride), load_reversed(data + 3 * kLane));
  }
  __m128i x = _mm_xor_si128(fold(x0, by_lane), x1);
  x = _mm_xor_si128(fold(x, by_lane), x2);
  x = _mm_xor_si128(fold(x, by_lane), x3);
  for (; size >= kLane; data += kLane, size -= kLane) {
    x = _mm_xor_si128(fold(x, by_lane), load_reversed(data));
  }
  const __m128i reverse = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  alignas(kLane) unsigned char folded[kLane];
  _mm_store_si128(reinterpret_cast<__m128i*>(folded), _mm_shuffle_epi8(x, reverse));
  return crc32_by_tables(crc32_by_tables(0, folded, kLane), data, size);
}

#else

bool crc32_folding_available() { return false; }

uint32_t crc32_by_folding(uint32_t seed, const unsigned char* data, size_t size) {
  return crc32_by_tables(seed, data, size);
}

#endif

}  // namespace vrel::crc_detail
