// Little-endian words of the headers and big-endian words of the bit stream.
//
// chead and fhead words are stored little-endian; bit strings are packed most
// significant bit first, so 64 consecutive payload bits read as one
// big-endian word.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace vrel {

static_assert(std::endian::native == std::endian::little, "vrel assumes a little-endian host");

inline uint16_t load_le16(const unsigned char* p) {
  uint16_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline uint32_t load_le32(const unsigned char* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline void store_le16(unsigned char* p, uint16_t v) { std::memcpy(p, &v, sizeof v); }

inline void store_le32(unsigned char* p, uint32_t v) { std::memcpy(p, &v, sizeof v); }

inline uint64_t load_be64(const unsigned char* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return __builtin_bswap64(v);
}

inline void store_be64(unsigned char* p, uint64_t v) {
  v = __builtin_bswap64(v);
  std::memcpy(p, &v, sizeof v);
}

inline const unsigned char* bytes_of(const char* p) {
  return reinterpret_cast<const unsigned char*>(p);
}

inline unsigned char* bytes_of(char* p) { return reinterpret_cast<unsigned char*>(p); }

}  // namespace vrel
