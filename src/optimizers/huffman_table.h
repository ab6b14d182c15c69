// Block statistics: HuffmanInfo, the statistics of one stretch of the token
// stream (counts, length-limited codes, exact coded payload size), and
// HuffmanTable, which computes them.
#pragma once

#include <cstdint>
#include <string_view>

#include "huffman/huffman.h"

namespace vrel {

// Statistics of one stretch of the token stream.
struct HuffmanInfo {
  uint32_t origin_size = 0;   // uncompressed bytes the stretch decodes to
  uint32_t payload_size = 0;  // coded payload bytes, a multiple of 8
  CountMap dist_freq;         // distance code -> count (end marker included)
  CountMap literal_freq;      // literal/length symbol -> count (end marker included)
  CodeMap dist_codes;         // HuffmanCodes(dist_freq, 15)
  CodeMap literal_codes;      // HuffmanCodes(literal_freq, 22)
};

// Despite its name, HuffmanTable returns statistics (a HuffmanInfo), not a
// code table: the counts of the stretch's symbols and distance codes, the
// codes built from them and the exact size of the coded payload.
//
// Statistics of a stretch, by counting its items.
HuffmanInfo HuffmanTable(std::string_view tokens);
// Only the sizes of those statistics (origin_size, payload_size; the maps
// stay empty), for stretches whose codes are not kept.
HuffmanInfo HuffmanSizes(std::string_view tokens);
// Statistics of the concatenation of two adjacent stretches (tokens = a's
// stretch followed by b's) from their statistics.
HuffmanInfo HuffmanTable(std::string_view tokens, const HuffmanInfo& a, const HuffmanInfo& b);

}  // namespace vrel
