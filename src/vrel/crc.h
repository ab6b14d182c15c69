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
// The CRC-32/MPEG-2 of A followed by B, from the CRC of A (from any seed)
// and the CRC of B from the seed 0: B's bytes can be taken apart, on
// another thread.
uint32_t crc32_mpeg2_combine(uint32_t crc_first, uint32_t crc_second, uint64_t second_size);

}  // namespace vrel
