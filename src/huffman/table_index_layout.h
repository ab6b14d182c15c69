// Layout arithmetic of the table index shared by the writer (HuffmanIndex)
// and the readers (HuffmanTree, index_codes).
//
// Entry j (1..max_code_bit) of table0 is a code field of code_bit characters
// followed by a position field of max_data_bit characters; table0 is padded
// with '0' to a multiple of 64 characters (offset T), then table1 holds
// max_data_number symbol fields of max_data_bit characters, padded likewise.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vrel::huffman_detail {

inline constexpr size_t kIndexAlign = 64;

constexpr size_t round_up_to_align(size_t n) {
  return (n + kIndexAlign - 1) / kIndexAlign * kIndexAlign;
}

// Smallest w with (max_data_number - 1) < 2^w; 0 for a one-symbol alphabet.
constexpr size_t data_bits(size_t max_data_number) {
  size_t w = 0;
  while (w < 64 && ((max_data_number - 1) >> w) != 0) ++w;
  return w;
}

struct IndexLayout {
  size_t max_data_number;
  size_t code_bit;
  size_t max_code_bit;  // after substituting code_bit for 0
  size_t max_data_bit;
  size_t entry_width;  // code_bit + max_data_bit
  size_t table1;       // offset T of table1
  size_t total;        // length of the whole index

  constexpr IndexLayout(size_t data_number, size_t code_width, size_t max_length)
      : max_data_number(data_number),
        code_bit(code_width),
        max_code_bit(max_length == 0 ? code_width : max_length),
        max_data_bit(data_bits(data_number)),
        entry_width(code_width + data_bits(data_number)),
        table1(round_up_to_align(max_code_bit * entry_width)),
        total(table1 + round_up_to_align(data_number * max_data_bit)) {}

  // Characters the readers need: table0, its padding and table1 itself.
  constexpr size_t needed() const { return table1 + max_data_number * max_data_bit; }
  // The parameter condition shared by writer and readers.
  constexpr bool valid() const {
    return code_bit >= max_code_bit && max_code_bit <= 32 && max_code_bit > 0 &&
           max_data_number <= 65536 && max_data_number > 0;
  }
};

// Writes value as exactly width binary digits (its low width bits) at out.
inline void put_binary(char* out, uint64_t value, size_t width) {
  for (size_t k = 0; k < width; ++k) out[width - 1 - k] = ((value >> k) & 1u) ? '1' : '0';
}

// Reads up to width binary digits at in, stopping at the first character that
// is neither '0' nor '1'; returns the number of digits read.
inline size_t get_binary(const char* in, size_t width, uint64_t& value) {
  value = 0;
  size_t k = 0;
  for (; k < width && (in[k] == '0' || in[k] == '1'); ++k) value = (value << 1) | (in[k] == '1');
  return k;
}

}  // namespace vrel::huffman_detail
