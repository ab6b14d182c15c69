// The two ways CRC-32/MPEG-2 is computed: a table-driven loop that takes
// eight bytes per step (any processor, any length), and carry-less
// multiplication folding 64 bytes per step (x86-64 with PCLMULQDQ, inputs of
// kCrc32FoldMinimum bytes or more). Both give exactly the register of the
// bitwise definition: polynomial 0x04C11DB7, most significant bit first, no
// final XOR, seeded with the register of whatever came before.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vrel::crc_detail {

// Generator polynomial with its x^32 term.
inline constexpr uint64_t kCrc32Polynomial = 0x104C11DB7ull;
// The shortest input the folding path takes.
inline constexpr size_t kCrc32FoldMinimum = 64;

uint32_t crc32_by_tables(uint32_t seed, const unsigned char* data, size_t size);

// Whether this processor can run crc32_by_folding.
bool crc32_folding_available();
// size >= kCrc32FoldMinimum, and only where crc32_folding_available().
uint32_t crc32_by_folding(uint32_t seed, const unsigned char* data, size_t size);

// x^power modulo the generator polynomial, as folding constants need.
constexpr uint64_t x_power_mod(unsigned power) {
  uint64_t remainder = 1;
  for (unsigned i = 0; i < power; ++i) {
    remainder <<= 1;
    if (remainder >> 32) remainder ^= kCrc32Polynomial;
  }
  return remainder;
}

}  // namespace vrel::crc_detail
