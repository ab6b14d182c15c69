// Conversions between code values with lengths and code strings.
//
// A code string holds one character per bit, the most significant (first
// sent) bit first, so value v of length n is written as n binary digits.
#include "huffman/huffman.h"

namespace vrel {

namespace {
constexpr size_t kValueBits = 32;
}  // namespace

std::string code_string(uint32_t value, size_t length) {
  std::string code(length, '0');
  const size_t digits = length < kValueBits ? length : kValueBits;
  for (size_t k = 0; k < digits; ++k) {
    if ((value >> k) & 1u) code[length - 1 - k] = '1';
  }
  return code;
}

CodeMap code_map_from_flat(std::span<const uint8_t> lengths, std::span<const uint32_t> values) {
  CodeMap codes;
  for (size_t s = 0; s < lengths.size(); ++s) {
    if (lengths[s] > 0) {
      codes.emplace_hint(codes.end(), static_cast<uint16_t>(s), code_string(values[s], lengths[s]));
    }
  }
  return codes;
}

}  // namespace vrel
