// Conversions between bit strings and bytes, most significant bit first.
#include "vrel/bit_string.h"

#include <bit>

#include "common/check.h"

namespace vrel {

void pack_bits(std::string_view bits, unsigned char* out) {
  VREL_CHECK(bits.size() % 8 == 0, "bits.size() % 8 == 0");
  for (size_t byte = 0; byte < bits.size() / 8; ++byte) {
    unsigned value = 0;
    for (size_t k = 0; k < 8; ++k) value = (value << 1) | (bits[byte * 8 + k] != '0');
    out[byte] = static_cast<unsigned char>(value);
  }
}

std::string unpack_bits(const unsigned char* data, size_t size) {
  std::string bits(size * 8, '0');
  for (size_t byte = 0; byte < size; ++byte) {
    for (size_t k = 0; k < 8; ++k) {
      if (data[byte] & (0x80u >> k)) bits[byte * 8 + k] = '1';
    }
  }
  return bits;
}

uint64_t bits_value(std::string_view bits, size_t pos, size_t width) {
  uint64_t value = 0;
  for (size_t k = 0; k < width; ++k) value = (value << 1) | (bits[pos + k] != '0');
  return value;
}

size_t bit_length(uint64_t value) { return static_cast<size_t>(std::bit_width(value)); }

}  // namespace vrel
