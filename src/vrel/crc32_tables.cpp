// CRC-32/MPEG-2 eight bytes per step ("slicing by eight").
//
// kTables[k][b] is the register contribution of byte b followed by k zero
// bytes, so the eight bytes of a step, XORed with the register where it
// overlaps them, are eight independent lookups. The register is most
// significant bit first, so words are read big-endian.
#include <array>

#include "vrel/crc32_parts.h"

namespace vrel::crc_detail {

namespace {

constexpr int kSlices = 8;
using Tables = std::array<std::array<uint32_t, 256>, kSlices>;

constexpr Tables make_tables() {
  Tables tables{};
  for (uint32_t byte = 0; byte < 256; ++byte) {
    uint32_t reg = byte << 24;
    for (int bit = 0; bit < 8; ++bit) {
      reg = (reg & 0x80000000u) ? (reg << 1) ^ static_cast<uint32_t>(kCrc32Polynomial) : reg << 1;
    }
    tables[0][byte] = reg;
  }
  for (int k = 1; k < kSlices; ++k) {
    for (uint32_t byte = 0; byte < 256; ++byte) {
      const uint32_t previous = tables[k - 1][byte];
      tables[k][byte] = tables[0][previous >> 24] ^ (previous << 8);
    }
  }
  return tables;
}

constexpr Tables kTables = make_tables();

uint32_t load32_big_endian(const unsigned char* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

}  // namespace

uint32_t crc32_by_tables(uint32_t seed, const unsigned char* data, size_t size) {
  uint32_t reg = seed;
  for (; size >= kSlices; size -= kSlices, data += kSlices) {
    const uint32_t first = reg ^ load32_big_endian(data);
    const uint32_t second = load32_big_endian(data + 4);
    reg = kTables[7][first >> 24] ^ kTables[6][(first >> 16) & 0xFF] ^
          kTables[5][(first >> 8) & 0xFF] ^ kTables[4][first & 0xFF] ^ kTables[3][second >> 24] ^
          kTables[2][(second >> 16) & 0xFF] ^ kTables[1][(second >> 8) & 0xFF] ^
          kTables[0][second & 0xFF];
  }
  for (; size > 0; --size, ++data) reg = kTables[0][(reg >> 24) ^ *data] ^ (reg << 8);
  return reg;
}

}  // namespace vrel::crc_detail
