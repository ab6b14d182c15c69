// Flat per-symbol code tables for the block encoder's hot loop.
//
// The code maps of a block's HuffmanInfo become arrays indexed by symbol
// (512 literal/length symbols, 24 distance codes), each entry the code value
// (its characters read as a binary number, first character most significant)
// and its length, with a flag for the symbols that have a code. A code longer than
// 32 characters (never built by the code builder, whose limits are 22 and 15)
// keeps its text and is written character by character.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "huffman/huffman.h"

namespace vrel {

struct FlatCode {
  uint32_t value = 0;
  uint8_t length = 0;  // kLongCode: see text
  bool present = false;
  const std::string* text = nullptr;  // the code itself when it is long
};

inline constexpr uint8_t kLongCode = 0xFF;
inline constexpr size_t kMaxFlatCodeLength = 32;

struct FlatCodes {
  std::array<FlatCode, kLiteralAlphabet> literal{};
  std::array<FlatCode, kDistAlphabet> dist{};
};

// The flat tables of the two code maps (symbols outside an alphabet are
// dropped: the encoder rejects them before any lookup).
FlatCodes flatten_codes(const CodeMap& literal_codes, const CodeMap& dist_codes);

}  // namespace vrel
