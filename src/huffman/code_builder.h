// The engine behind HuffmanCodes and its flat forms: natural lengths from a
// Huffman tree kept in flat arrays, the ordering of the symbols by natural
// length, and the canonical length-limited code assignment. Internal to the
// huffman module (and its tests).
#pragma once

#include <cstddef>
#include <cstdint>

namespace vrel::huffman_detail {

// Marks an entry that receives no code (only the reserved symbol 0xFFFF, which
// the tree walk of the code builder never records).
inline constexpr uint32_t kNoCode = 0xFFFFFFFFu;

// Builds the code of n entries given in ascending symbol order (symbols[i],
// weights[i] = the count's low 32 bits as a signed value). On return
// lengths[i] and values[i] hold entry i's code length and value (value written
// in exactly lengths[i] binary digits is the code), or lengths[i] = kNoCode.
// values may be null when only the lengths are wanted. Returns false when the
// code space of Max_code_length bits cannot hold the symbols (the caller fails
// its check "value < 1 << Max_code_length"); the outputs are then incomplete.
[[nodiscard]] bool build_codes(const uint16_t* symbols, const int32_t* weights, size_t n,
                               size_t Max_code_length, uint32_t* lengths, uint32_t* values);

}  // namespace vrel::huffman_detail
