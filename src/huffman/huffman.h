// Huffman coding: length-limited canonical codes, the table index that
// stores a code in a block header, and the decoding tree rebuilt from it.
//
// Codes are strings of '0'/'1', first character = first bit sent = most
// significant bit of the code value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace vrel {

// Symbol -> code string, ascending symbol order.
using CodeMap = std::map<uint16_t, std::string>;
// Symbol -> number of occurrences, ascending symbol order.
using CountMap = std::map<uint16_t, uint64_t>;

// Marks internal tree nodes; never a symbol of an alphabet.
inline constexpr uint16_t kNoSymbol = 0xFFFF;

// One node of a binary code tree; a '0' bit leads left, a '1' bit right.
// A node owns its children; destroying it frees the left subtree first.
struct MinHeapNode {
  uint16_t symbol = kNoSymbol;
  int32_t freq = 0;
  std::unique_ptr<MinHeapNode> left;
  std::unique_ptr<MinHeapNode> right;

  MinHeapNode() = default;
  MinHeapNode(uint16_t symbol, int32_t freq) : symbol(symbol), freq(freq) {}
  ~MinHeapNode();
  MinHeapNode(const MinHeapNode&) = delete;
  MinHeapNode& operator=(const MinHeapNode&) = delete;

  // Writes "<symbol>\t:<path>\n" for every leaf below, left to right.
  void print(const std::string& prefix) const;
};

// Length-limited canonical code for every key of counts.
CodeMap HuffmanCodes(const CountMap& counts, size_t Max_code_length);

// Records prefix + path as the code of every leaf below node.
void storeCodes(CodeMap& codes, const MinHeapNode* node, const std::string& prefix);

// The fixed-size table index (a bit string) of a code map.
std::string HuffmanIndex(const CodeMap& codes, size_t max_data_number, size_t code_bit,
                         size_t max_code_bit);

// The decoding tree described by a table index; null when it holds no code.
std::unique_ptr<MinHeapNode> HuffmanTree(std::string_view index, size_t max_data_number,
                                         size_t code_bit, size_t max_code_bit);

// Alphabet parameters (max_data_number, code_bit, max_code_bit) of the two
// tables of a block, and the maximum code lengths of their codes.
inline constexpr size_t kLiteralAlphabet = 512;
inline constexpr size_t kLiteralCodeBit = 23;
inline constexpr size_t kLiteralMaxCodeBit = 22;
inline constexpr size_t kLiteralMaxCodeLength = 22;
inline constexpr size_t kDistAlphabet = 24;
inline constexpr size_t kDistCodeBit = 15;
inline constexpr size_t kDistMaxCodeBit = 0;  // 0 stands for code_bit
inline constexpr size_t kDistMaxCodeLength = 15;
// Lengths of the two table indexes in bits.
inline constexpr size_t kLiteralIndexBits = 5312;
inline constexpr size_t kDistIndexBits = 448;

}  // namespace vrel
