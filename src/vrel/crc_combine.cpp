// crc32_mpeg2_combine: the register of CRC-32/MPEG-2 is linear in its seed
// and its data, so the CRC of A then B is the CRC of A carried through
// |B| zero bytes (the register times x^(8|B|) modulo the polynomial) plus
// the CRC of B from the seed 0. Polynomials are 32-bit words, most
// significant bit the highest power, as the register holds them.
#include "vrel/crc.h"
#include "vrel/crc32_parts.h"

namespace vrel {

namespace {

constexpr uint32_t kPolynomialLow = static_cast<uint32_t>(crc_detail::kCrc32Polynomial);

// a * b modulo the polynomial.
uint32_t multiply_mod(uint32_t a, uint32_t b) {
  uint32_t product = 0;
  for (int bit = 31; bit >= 0; --bit) {
    const bool carry = product >> 31;
    product <<= 1;
    if (carry) product ^= kPolynomialLow;
    if ((b >> bit) & 1) product ^= a;
  }
  return product;
}

// x^(8 bytes) modulo the polynomial, by squaring.
uint32_t zero_bytes_factor(uint64_t bytes) {
  uint32_t factor = 1;
  uint32_t power = static_cast<uint32_t>(crc_detail::x_power_mod(8));  // x^8, for one byte
  for (; bytes != 0; bytes >>= 1) {
    if (bytes & 1) factor = multiply_mod(factor, power);
    power = multiply_mod(power, power);
  }
  return factor;
}

}  // namespace

uint32_t crc32_mpeg2_combine(uint32_t crc_first, uint32_t crc_second, uint64_t second_size) {
  return multiply_mod(crc_first, zero_bytes_factor(second_size)) ^ crc_second;
}

}  // namespace vrel
