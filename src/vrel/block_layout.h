// Byte and bit positions of a coded block and of the container file.
//
// A coded block is a 736-byte header followed by its payload:
//   bytes 0-15     chead[0..3], 32-bit little-endian words: payload length - 1,
//                  payload CRC-32/MPEG-2, checkpoint word, checkpoint CRC
//   bits 128-5439  literal/length table index (512, 23, 22): 5312 bits
//   bits 5440-5887 distance table index (24, 15, 0): 448 bits, whose padding
//                  holds the budget field (bits 5744-5759, big-endian) and the
//                  CRC-8 of bytes 16-734 (byte 735)
//   byte 736 on    the payload, padded with zero bits to a multiple of 64 bits
// Bit k of the block is bit 7 - k % 8 of byte k / 8 (most significant first).
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/format.h"

namespace vrel {

inline constexpr size_t kBitsPerByte = 8;

// chead: four little-endian words at the start of every block.
inline constexpr size_t kCheadLengthOffset = 0;      // payload length - 1
inline constexpr size_t kCheadPayloadCrcOffset = 4;  // CRC-32/MPEG-2 of the payload
inline constexpr size_t kCheadCheckpointOffset = 8;  // checkpoint end / 8 - 1
inline constexpr size_t kCheadCheckpointCrcOffset = 12;
inline constexpr size_t kCheadBytes = 16;
inline constexpr size_t kCheadBits = kCheadBytes * kBitsPerByte;  // 128

// The two table indexes, as bit offsets from the start of the block.
inline constexpr size_t kLiteralIndexBit = kCheadBits;                         // 128
inline constexpr size_t kDistIndexBit = kLiteralIndexBit + kLiteralIndexBits;  // 5440
inline constexpr size_t kHeaderBits = kDistIndexBit + kDistIndexBits;          // 5888
static_assert(kHeaderBits == kBlockHeaderSize * kBitsPerByte);

// The budget field: (symbol count - 1) / kBlockUnit as 16 bits, in the padding of the
// distance index's table0 (bits 5744-5759 = bytes 718 and 719).
inline constexpr size_t kBudgetBit = 5744;
inline constexpr size_t kBudgetBits = 16;
inline constexpr size_t kBudgetByte = kBudgetBit / kBitsPerByte;  // 718

// The CRC-8 covers bytes 16-734 and is stored in byte 735, so that the CRC-8
// of bytes 16-735 is zero.
inline constexpr size_t kHeaderCrcFirstByte = kCheadBytes;                              // 16
inline constexpr size_t kHeaderCrcByte = kBlockHeaderSize - 1;                          // 735
inline constexpr size_t kHeaderCrcCoveredBytes = kHeaderCrcByte - kHeaderCrcFirstByte;  // 719
inline constexpr size_t kHeaderCheckBytes = kHeaderCrcCoveredBytes + 1;                 // 720
// The table-index bits that the decoder unpacks (bytes 16-735).
inline constexpr size_t kIndexBits = kHeaderCheckBytes * kBitsPerByte;  // 5760

// The payload starts right after the header and is padded to whole 64-bit
// words (kPayloadWordBits) counted from the start of the block (the header
// is 92 words).
inline constexpr size_t kPayloadOffset = kBlockHeaderSize;
// A block's length is chead[0] + kBlockOverhead bytes.
inline constexpr uint64_t kBlockOverhead = kBlockHeaderSize + 1;  // 737

// The container file header: magic "VR", block count (16 bits), origin size,
// total size, file CRC (all little-endian).
inline constexpr uint16_t kMagic = 'V' | ('R' << 8);
inline constexpr uint64_t kMaxFieldValue = kMaxSizeField;  // origin and total size fields
inline constexpr uint32_t kCheckpointUnit = 8;     // checkpoints end on multiples of 8 bytes
inline constexpr uint32_t kCrcInit = 0xFFFFFFFFu;  // CRC-32/MPEG-2 of no bytes

}  // namespace vrel
