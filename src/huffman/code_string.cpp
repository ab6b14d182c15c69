// Conversions between code values with lengths and code strings.
//
// A code string holds one character per bit, the most significant (first
// sent) bit first, so value v of length n is written as n binary digits.
#include "huffman/huffman.h"

namespace vrel {

namespace {
constexpr size_t kValueBits = 32;
}  // namespace

void write_code_digits(char* out, uint32_t value, size_t length) {
  const size_t digits = length < kValueBits ? length : kValueBits;
  for (size_t k = 0; k < length - digits; ++k) out[k] = '0';
  for (size_t k = 0; k < digits; ++k) {
    out[length - 1 - k] = static_cast<char>('0' + ((value >> k) & 1u));
  }
}

std::string code_string(uint32_t value, size_t length) {
  std::string code(length, '0');
  write_code_digits(code.data(), value, length);
  return code;
}

CodeMap code_map_from_flat(std::span<const uint8_t> lengths, std::span<const uint32_t> values) {
  CodeMap codes;
  for (size_t s = 0; s < lengths.size(); ++s) {
    if (lengths[s] == 0) continue;
    auto it = codes.emplace_hint(codes.end(), std::piecewise_construct,
                                 std::forward_as_tuple(static_cast<uint16_t>(s)),
                                 std::forward_as_tuple(lengths[s], '0'));
    write_code_digits(it->second.data(), values[s], lengths[s]);
  }
  return codes;
}

}  // namespace vrel
