// Conversions between bit strings and bytes, most significant bit first.
#include "vrel/bit_string.h"

#include <array>
#include <cstring>

#include "common/check.h"

namespace vrel {

// The length check runs before the first write, so a refused string leaves out untouched; an empty
// string passes and writes nothing.
void pack_bits(std::string_view bits, unsigned char* out) {
  VREL_CHECK(bits.size() % 8 == 0, kBitStringPartialByte);
  for (size_t byte = 0; byte < bits.size() / 8; ++byte) {
    unsigned value = 0;
    // Shifting before each OR moves the first character to the top: "01000001" gives 0x41.
    for (size_t k = 0; k < 8; ++k) value = (value << 1) | (bits[byte * 8 + k] != '0');
    out[byte] = static_cast<unsigned char>(value);
  }
}

namespace {

// The 8 characters of every byte value.
using ByteBits = std::array<char, 8>;
constexpr std::array<ByteBits, 256> make_byte_bits() {
  std::array<ByteBits, 256> table{};
  for (unsigned value = 0; value < 256; ++value) {
    // The mask starts at 0x80, so character 0 is the top bit: value 5 becomes "00000101".
    for (unsigned k = 0; k < 8; ++k) table[value][k] = (value & (0x80u >> k)) ? '1' : '0';
  }
  return table;
}
constexpr std::array<ByteBits, 256> kByteBits = make_byte_bits();

}  // namespace

std::string unpack_bits(const unsigned char* data, size_t size) {
  std::string bits(size * 8, '0');
  for (size_t byte = 0; byte < size; ++byte) {
    std::memcpy(bits.data() + byte * 8, kByteBits[data[byte]].data(), 8);
  }
  return bits;
}

// Nothing is checked here: pos + width must stay within bits, and a width above 64 would shift the
// leading bits out. Width 0 gives 0.
uint64_t bits_value(std::string_view bits, size_t pos, size_t width) {
  uint64_t value = 0;
  for (size_t k = 0; k < width; ++k) value = (value << 1) | (bits[pos + k] != '0');
  return value;
}

}  // namespace vrel
