// The block codec and the container file.
//
// Container: 16-byte file header ("VR", block count u16, origin size u32,
// total size u32, CRC-32/MPEG-2 of bytes [16, total size)), then the blocks.
// Block: 736-byte header (chead[0..3] little-endian: payload length - 1,
// payload CRC, checkpoint word, checkpoint CRC; then both table indexes, the
// budget field and a CRC-8), then the payload, a multiple of 8 bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <string_view>

#include "common/format.h"
#include "huffman/huffman.h"
#include "optimizers/optimizers.h"

namespace vrel {

enum OPT_t { OPT_NORMAL = 0, OPT_BEST = 1 };

// Writes the container of the token stream istr to out; returns the report.
nlohmann::json VrelEncode(std::ostream& out, std::string_view istr, OPT_t opt,
                          const nlohmann::json& split);
// Verifies the container istr and, only when every check passed, writes its
// token stream to out; returns the report.
nlohmann::json VrelDecode(std::ostream& out, std::string_view istr);
// VrelDecode for an out that the caller discards when the call fails (a
// temporary file): the same checks in the same order, the same report, the
// same console output and, on success, the same bytes in out, but the tokens
// are written block by block as they are decoded, so they are never held
// whole. When it fails, out holds an unspecified prefix.
nlohmann::json VrelDecodeStreaming(std::ostream& out, std::string_view istr);

// Codes one block of tokens; fills info with the block's record.
std::string BlockEncode(nlohmann::json& info, std::string_view istr,
                        const HuffmanInfo& huffman_info);
// Decodes the block at the start of istr, appending its tokens to out;
// returns the block's record.
nlohmann::json BlockDecode(std::ostream& out, std::string_view istr);
// Widens a distance-code tree so that its leaves hold whole distances.
void DistanceTree(MinHeapNode* node);

// JSON description of a stored table index.
nlohmann::json print_index(std::string_view bits, size_t max_data_number, size_t code_bit,
                           size_t max_code_bit);

// CRC-8 (poly 0x07, init 0, not reflected, no final XOR).
uint8_t crc8(const unsigned char* data, size_t size);
// CRC-32/MPEG-2 (poly 0x04C11DB7, not reflected, no final XOR), continued
// from seed; the CRC of nothing is the seed, 0xFFFFFFFF to start.
uint32_t crc32_mpeg2(const unsigned char* data, size_t size, uint32_t seed = 0xFFFFFFFFu);

}  // namespace vrel
