// The constants of the format, in one place for the LZ77 stage, the Huffman
// coder, the block statistics and the block codec.
//
// Token stream: 16-bit little-endian tokens. A literal is its byte value
// (0..255); a match is a length token L + 253 (256..511 for L = 3..258)
// followed by a distance token D (1..Max_Offset); the stream ends with the
// end marker, length token 256 followed by distance Max_Offset + 1 (4096
// with the window of 4095 bytes that every caller uses). A distance 1..4096
// is coded as one of 24 distance codes and its extra bits. A block holds a
// multiple of 4096 literal/length symbols, at most 512 such units; its header
// is 736 bytes long and carries the table indexes of both codes. The file
// starts with a 16-byte header whose block count is a 16-bit field.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vrel {

// Limits of the LZ77 compressor's and decompressor's parameters.
inline constexpr int32_t MIN_LA_SIZE = 3;      // shortest match, smallest Max_Length
inline constexpr int32_t MAX_LA_SIZE = 258;    // longest match, largest Max_Length
inline constexpr int32_t MIN_SB_SIZE = 0;      // smallest Max_Offset
inline constexpr int32_t MAX_SB_SIZE = 32767;  // largest Max_Offset

// The LZ77 parameters every caller in the system passes: the longest match and
// the window.
inline constexpr int32_t kMaxLength = 258;
inline constexpr int32_t kMaxOffset = 4095;

// Token values.
inline constexpr uint16_t kFirstLengthToken = 256;  // also the end marker's length token
inline constexpr uint16_t kLengthTokenBias = 253;   // length token = match length + 253
inline constexpr uint16_t kSymbolLimit = 512;       // literal/length symbols are below this
inline constexpr uint16_t kLastLengthToken = kFirstLengthToken + MAX_LA_SIZE - MIN_LA_SIZE;  // 511
inline constexpr uint16_t kEndMarkerDistance = kMaxOffset + 1;                               // 4096
// Largest distance a token carries (the end marker's).
inline constexpr uint16_t kMaxDistance = kEndMarkerDistance;

// Distance codes: code c stands for distances kDistBase[c] and up, with
// dist_extra_bits(c) extra bits giving the rest, most significant first.
inline constexpr unsigned kDistCodeCount = 24;
inline constexpr uint16_t kDistBase[kDistCodeCount] = {1,   2,   3,   4,   5,    7,    9,    13,
                                                       17,  25,  33,  49,  65,   97,   129,  193,
                                                       257, 385, 513, 769, 1025, 1537, 2049, 3073};
constexpr unsigned dist_extra_bits(unsigned c) { return c < 4 ? 0 : (c - 2) / 2; }
inline constexpr unsigned kMaxExtraBits = dist_extra_bits(kDistCodeCount - 1);  // 10
static_assert(kDistBase[kDistCodeCount - 1] + (1u << kMaxExtraBits) - 1 == kMaxDistance);

// Alphabet parameters (max_data_number, code_bit, max_code_bit) of the two
// code tables of a block, and the maximum code lengths of their codes.
inline constexpr size_t kLiteralAlphabet = kSymbolLimit;
inline constexpr size_t kLiteralCodeBit = 23;
inline constexpr size_t kLiteralMaxCodeBit = 22;
inline constexpr size_t kLiteralMaxCodeLength = 22;
inline constexpr size_t kDistAlphabet = kDistCodeCount;
inline constexpr size_t kDistCodeBit = 15;
inline constexpr size_t kDistMaxCodeBit = 0;  // 0 stands for code_bit
inline constexpr size_t kDistMaxCodeLength = 15;
// Lengths of the two table indexes in bits.
inline constexpr size_t kLiteralIndexBits = 5312;
inline constexpr size_t kDistIndexBits = 448;

// Blocks: lengths in literal/length symbols, and the fixed header.
inline constexpr uint32_t kBlockUnit = 4096;  // every block length is a multiple of it
inline constexpr uint32_t kMaxBlockUnits = 512;
inline constexpr uint32_t kMaxBlockSymbols = kMaxBlockUnits * kBlockUnit;  // 2097152, the default
inline constexpr size_t kBlockHeaderSize = 736;
// A payload is padded with zero bits to whole 64-bit words.
inline constexpr uint32_t kPayloadWordBits = 64;
inline constexpr uint32_t kPayloadWordBytes = kPayloadWordBits / 8;

// The container file.
inline constexpr size_t kFileHeaderSize = 16;
inline constexpr size_t kMaxBlockCount = 0xFFFF;        // the block count is a 16-bit field
inline constexpr uint64_t kMaxSizeField = 0xFFFFFFFFu;  // origin and total sizes are 32-bit fields

}  // namespace vrel
