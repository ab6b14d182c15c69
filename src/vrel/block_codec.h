// The block codec: one block of tokens to a coded block and back.
//
// Block: 736-byte header (chead[0..3] little-endian: payload length - 1,
// payload CRC, checkpoint word, checkpoint CRC; then both table indexes, the
// budget field and a CRC-8), then the payload, a multiple of 8 bytes
// (vrel/block_layout.h has every position).
#pragma once

#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <string_view>

#include "huffman/huffman.h"
#include "optimizers/huffman_table.h"

namespace vrel {

// Codes one block of tokens; fills info with the block's record.
std::string BlockEncode(nlohmann::json& info, std::string_view istr,
                        const HuffmanInfo& huffman_info);
// Decodes the block at the start of istr, appending its tokens to out;
// returns the block's record.
nlohmann::json BlockDecode(std::ostream& out, std::string_view istr);
// Widens a distance-code tree so that its leaves hold whole distances.
void DistanceTree(MinHeapNode* node);

}  // namespace vrel
