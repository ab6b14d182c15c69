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
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/format.h"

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

// Length-limited canonical code for every key of counts (a count of 0
// included); no code is longer than Max_code_length from three symbols on.
// Fully deterministic: ties among equal weights and equal natural lengths are
// settled by the module's own heap and introsort, never by the standard
// library. Fails "value < 1 << Max_code_length" when the symbols do not fit.
CodeMap HuffmanCodes(const CountMap& counts, size_t Max_code_length);

// Records prefix + path as the code of every leaf below node.
void storeCodes(CodeMap& codes, const MinHeapNode* node, const std::string& prefix);

// Flat forms of HuffmanCodes for hot loops (block statistics, split search).
//
// The symbols are the indices of counts (counts.size() <= 65535); a count of
// 0 marks a symbol that does not occur and takes no part, so the result is
// that of HuffmanCodes on the count map of the nonzero entries. For every
// such symbol s, lengths[s] is its code length (>= 1) and values[s] its code
// value: the code string is values[s] written in exactly lengths[s] binary
// digits (code_string). Absent symbols get length 0 (and value 0). lengths
// and values must hold at least counts.size() entries (checked as
// "counts.size() < 65535 && lengths.size() >= counts.size() && ..."). No allocation for up
// to 512 symbols. Fails "Max_code_length <= 32" for a longer limit (lengths
// are bytes, values 32 bits), and "value < 1 << Max_code_length" exactly when
// HuffmanCodes does.
void HuffmanCodesFlat(std::span<const uint64_t> counts, size_t Max_code_length,
                      std::span<uint8_t> lengths, std::span<uint32_t> values);
// How the builder's heap moves its elements: picking a child by a branch,
// which is faster where its comparisons come out alike (many equal or
// orderly weights), or by selection without a branch, faster where they are
// unpredictable. The moves, and so every code, are the same either way.
enum class HeapMoves { kBranch, kSelect };

// The same lengths without the values: all a payload-size computation needs
// (bits = sum of counts[s] * lengths[s]).
void HuffmanLengthsFlat(std::span<const uint64_t> counts, size_t Max_code_length,
                        std::span<uint8_t> lengths, HeapMoves moves = HeapMoves::kBranch);

// value written in exactly length binary digits, most significant first
// (digits above bit 31 are '0').
std::string code_string(uint32_t value, size_t length);
// The same digits written to out[0, length).
void write_code_digits(char* out, uint32_t value, size_t length);
// The code map of a flat code: code_string(values[s], lengths[s]) for every
// s with lengths[s] > 0. The inverse of HuffmanCodesFlat's output form.
CodeMap code_map_from_flat(std::span<const uint8_t> lengths, std::span<const uint32_t> values);

// The fixed-size table index (a bit string) of a code map.
std::string HuffmanIndex(const CodeMap& codes, size_t max_data_number, size_t code_bit,
                         size_t max_code_bit);

// The decoding tree described by a table index; null when it holds no code.
// index must hold at least T + max_data_number * max_data_bit characters
// (table0 with its padding, then table1); a shorter view fails the check
// "index.size() >= T + max_data_number * max_data_bit", and a damaged index
// whose position field reaches max_data_number fails "p < max_data_number".
std::unique_ptr<MinHeapNode> HuffmanTree(std::string_view index, size_t max_data_number,
                                         size_t code_bit, size_t max_code_bit);

// The codes a table index describes, by symbol: symbol s has the code of
// length[s] binary digits whose value is value[s], or none when length[s] is
// 0; both cover every symbol a field can hold (2^max_data_bit entries). A
// symbol read twice keeps its last code, and a damaged index may give codes
// that are prefixes of others or equal to them: the tree then holds, at the
// end of every code that is no prefix of another, the largest symbol with
// that code (codes are linked in ascending symbol order).
struct IndexCodes {
  std::vector<uint8_t> length;
  std::vector<uint32_t> value;
  bool empty = true;  // no code at all (HuffmanTree gives null)
};

// HuffmanTree without the tree: its checks, in its order, and the codes it
// would link. For decoders that build their tables straight from the codes;
// a failure names HuffmanTree, the step that defines these checks.
struct CodesOnly {};
IndexCodes HuffmanTree(std::string_view index, size_t max_data_number, size_t code_bit,
                       size_t max_code_bit, CodesOnly);

// The code map a table index describes: the codes HuffmanTree links into its
// tree, with the same checks. For decoders that build their own tables.
CodeMap index_codes(std::string_view index, size_t max_data_number, size_t code_bit,
                    size_t max_code_bit);

}  // namespace vrel
