// Layout of a table index, the fixed-size bit string that stores one code in
// a block header; shared by its writer (HuffmanIndex), its readers
// (HuffmanTree, index_codes) and its printer (print_index).
//
// Entry j (1..max_code_bit) of table0 is a code field of code_bit characters
// followed by a position field of max_data_bit characters; table0 is padded
// with '0' to a multiple of 64 characters (offset T), then table1 holds
// max_data_number symbol fields of max_data_bit characters, padded likewise.
#pragma once

#include <cstddef>

#include "common/format.h"

namespace vrel {

struct IndexLayout {
  static constexpr size_t kAlign = 64;  // both tables are padded to multiples of it

  static constexpr size_t round_up(size_t n) { return (n + kAlign - 1) / kAlign * kAlign; }
  // Smallest w with (max_data_number - 1) < 2^w; 0 for a one-symbol alphabet
  // (64 for none).
  static constexpr size_t data_bits(size_t max_data_number) {
    size_t w = 0;
    while (w < 64 && ((max_data_number - 1) >> w) != 0) ++w;
    return w;
  }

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
        table1(round_up(max_code_bit * entry_width)),
        total(table1 + round_up(data_number * max_data_bit)) {}

  // Characters the readers need: table0, its padding and table1 itself.
  constexpr size_t needed() const { return table1 + max_data_number * max_data_bit; }
  // The parameter condition shared by writer and readers.
  constexpr bool valid() const {
    return code_bit >= max_code_bit && max_code_bit <= 32 && max_code_bit > 0 &&
           max_data_number <= 65536 && max_data_number > 0;
  }
};

static_assert(IndexLayout(kLiteralAlphabet, kLiteralCodeBit, kLiteralMaxCodeBit).total ==
              kLiteralIndexBits);
static_assert(IndexLayout(kDistAlphabet, kDistCodeBit, kDistMaxCodeBit).total == kDistIndexBits);

}  // namespace vrel
