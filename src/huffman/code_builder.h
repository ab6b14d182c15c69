// The engine behind HuffmanCodes and its flat forms: natural lengths from a
// Huffman tree kept in flat arrays, the ordering of the symbols by natural
// length, and the canonical length-limited code assignment. Internal to the
// huffman module (and its tests).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/format.h"
#include "huffman/huffman.h"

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
// moves chooses how the heap of stage 1 is run (huffman.h); never the result.
[[nodiscard]] bool build_codes(const uint16_t* symbols, const int32_t* weights, size_t n,
                               size_t Max_code_length, uint32_t* lengths, uint32_t* values,
                               HeapMoves moves = HeapMoves::kBranch);

// Working arrays of build_codes for n entries: on the stack up to the size of
// the literal/length alphabet, on the heap beyond.
class CodeWork {
 public:
  explicit CodeWork(size_t n) {
    if (n > kStackEntries) {
      heap_symbols_.resize(n);
      heap_weights_.resize(n);
      heap_lengths_.resize(n);
      heap_values_.resize(n);
      symbols = heap_symbols_.data();
      weights = heap_weights_.data();
      lengths = heap_lengths_.data();
      values = heap_values_.data();
    }
  }
  CodeWork(const CodeWork&) = delete;
  CodeWork& operator=(const CodeWork&) = delete;

 private:
  static constexpr size_t kStackEntries = kLiteralAlphabet;  // the larger of the two alphabets
  uint16_t stack_symbols_[kStackEntries];
  int32_t stack_weights_[kStackEntries];
  uint32_t stack_lengths_[kStackEntries];
  uint32_t stack_values_[kStackEntries];
  std::vector<uint16_t> heap_symbols_;
  std::vector<int32_t> heap_weights_;
  std::vector<uint32_t> heap_lengths_;
  std::vector<uint32_t> heap_values_;

 public:
  uint16_t* symbols = stack_symbols_;
  int32_t* weights = stack_weights_;
  uint32_t* lengths = stack_lengths_;
  uint32_t* values = stack_values_;
};

}  // namespace vrel::huffman_detail
