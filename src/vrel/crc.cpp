// The two CRCs of the format.
//
// CRC-8: width 8, polynomial 0x07, initial value 0, not reflected, no final
// XOR (check value over "123456789": 0xF4); guards the table indexes of a
// block header. CRC-32/MPEG-2: polynomial 0x04C11DB7, initial value
// 0xFFFFFFFF, not reflected, no final XOR (check value 0x0376E6E7); guards
// payloads, the file and the checkpoints. Without a final XOR a CRC continues
// over a concatenation by seeding with the CRC of the first part.
#include "vrel/crc.h"

#include <array>

#include "vrel/crc32_parts.h"

namespace vrel {

namespace {

constexpr uint8_t kCrc8Polynomial = 0x07;

constexpr std::array<uint8_t, 256> make_crc8_table() {
  std::array<uint8_t, 256> table{};
  for (unsigned byte = 0; byte < 256; ++byte) {
    uint8_t reg = static_cast<uint8_t>(byte);
    for (int bit = 0; bit < 8; ++bit) {
      reg = static_cast<uint8_t>((reg & 0x80) ? (reg << 1) ^ kCrc8Polynomial : reg << 1);
    }
    table[byte] = reg;
  }
  return table;
}

constexpr std::array<uint8_t, 256> kCrc8Table = make_crc8_table();

}  // namespace

uint8_t crc8(const unsigned char* data, size_t size) {
  uint8_t reg = 0;
  for (size_t i = 0; i < size; ++i) reg = kCrc8Table[reg ^ data[i]];
  return reg;
}

uint32_t crc32_mpeg2(const unsigned char* data, size_t size, uint32_t seed) {
  if (size >= crc_detail::kCrc32FoldMinimum && crc_detail::crc32_folding_available()) {
    return crc_detail::crc32_by_folding(seed, data, size);
  }
  return crc_detail::crc32_by_tables(seed, data, size);
}

}  // namespace vrel
