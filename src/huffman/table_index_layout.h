// Bit-field access of the table index shared by the writer (HuffmanIndex)
// and the readers (HuffmanTree, index_codes); the layout itself is in
// huffman/index_layout.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "huffman/index_layout.h"

namespace vrel::huffman_detail {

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
