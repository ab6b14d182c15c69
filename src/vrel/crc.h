// The two CRCs of the format: CRC-8 over a block header, CRC-32/MPEG-2 over
// payloads, checkpoints of the uncompressed data and the file.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vrel {

// CRC-8 (poly 0x07, init 0, not reflected, no final XOR).
uint8_t crc8(const unsigned char* data, size_t size);
// CRC-32/MPEG-2 (poly 0x04C11DB7, not reflected, no final XOR), continued
// from seed; the CRC of nothing is the seed, 0xFFFFFFFF to start.
uint32_t crc32_mpeg2(const unsigned char* data, size_t size, uint32_t seed = 0xFFFFFFFFu);

}  // namespace vrel
