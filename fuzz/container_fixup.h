// Repairs the integrity data of a mutated container or block, so that the
// fuzzer reaches the decoding logic behind the CRCs instead of stopping at
// the first checksum.
//
// Block: chead[1] is the CRC-32/MPEG-2 of the chead[0] + 1 payload bytes from
// byte 736; byte 735 makes the CRC-8 of bytes 16..735 zero (CRC-8 with no
// final XOR, so that byte is the CRC-8 of bytes 16..734).
// Container: the blocks follow the 16-byte file header; fhead[2] is where
// they end, fhead[3] the CRC-32/MPEG-2 of bytes [16, fhead[2]); fhead[1] the
// uncompressed size; chead[2] and chead[3] of block i the checkpoint
// E/8 - 1 and the CRC of the uncompressed bytes [0, E), E the uncompressed
// bytes of blocks 0..i rounded down to a multiple of 8.
#pragma once

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "common/format.h"
#include "fuzz_common.h"
#include "lz77/lz77.h"
#include "vrel/block_codec.h"
#include "vrel/crc.h"

namespace vrel_fuzz {

inline constexpr size_t kHeader = vrel::kBlockHeaderSize;     // 736
inline constexpr size_t kFileHeader = vrel::kFileHeaderSize;  // 16
inline constexpr size_t kBlockCrc8Byte = 735;
inline constexpr size_t kIndexStart = 16;

inline const unsigned char* bytes_at(const std::string& s, size_t at) {
  return reinterpret_cast<const unsigned char*>(s.data()) + at;
}

// Fixes both CRCs of the block at `at` when the block lies inside s; returns
// the block's length, or 0 when it does not fit.
inline uint64_t fix_block(std::string& s, size_t at) {
  if (at + kHeader > s.size()) return 0;
  const uint64_t length = uint64_t{load32(s, at)} + kHeader + 1;
  if (at + length > s.size()) return 0;
  store32(s, at + 4, vrel::crc32_mpeg2(bytes_at(s, at + kHeader), length - kHeader));
  s[at + kBlockCrc8Byte] =
      static_cast<char>(vrel::crc8(bytes_at(s, at + kIndexStart), kBlockCrc8Byte - kIndexStart));
  return length;
}

// Uncompressed bytes a token stream stands for (literal 1, match its length,
// nothing after the end marker).
inline uint64_t origin_length(std::string_view tokens) {
  uint64_t n = 0;
  const size_t count = tokens.size() / 2;
  for (size_t i = 0; i < count; ++i) {
    const unsigned t = token_at(tokens, i);
    if (t < 256) {
      ++n;
      continue;
    }
    if (++i >= count || token_at(tokens, i) == vrel::kEndMarkerDistance) break;
    n += t - vrel::kLengthTokenBias;
  }
  return n;
}

// Repairs a container: block CRCs, the total size (when every block fits),
// and the file CRC; with `checkpoints`, also decodes the blocks and rewrites
// the origin size and every checkpoint to match what they decode to.
inline void fix_container(std::string& s, bool checkpoints) {
  if (s.size() < kFileHeader) return;
  const unsigned count = load32(s, 0) >> 16;
  std::vector<size_t> starts;
  size_t offset = kFileHeader;
  bool complete = true;
  for (unsigned i = 0; i < count; ++i) {
    const uint64_t length = fix_block(s, offset);
    if (length == 0) {
      complete = false;
      break;
    }
    starts.push_back(offset);
    offset += length;
  }
  if (complete) store32(s, 8, static_cast<uint32_t>(offset));

  if (checkpoints && complete) {
    std::ostringstream all;
    std::vector<uint64_t> ends;  // token bytes after each block
    bool decoded = accepts([&] {
      for (size_t at : starts) {
        vrel::BlockDecode(all, std::string_view(s).substr(at));
        ends.push_back(static_cast<uint64_t>(all.tellp()));
      }
    });
    if (decoded) {
      const std::string tokens = all.str();
      std::string origin;
      if (accepts([&] { origin = vrel::decompress_to_string(tokens, vrel::kMaxOffset); })) {
        store32(s, 4, static_cast<uint32_t>(origin.size()));
        uint32_t crc = 0xFFFFFFFFu;
        uint64_t done = 0;
        for (size_t b = 0; b < starts.size(); ++b) {
          const uint64_t cumulative = origin_length(std::string_view(tokens).substr(0, ends[b]));
          const uint64_t end = std::min<uint64_t>(cumulative, origin.size()) / 8 * 8;
          if (end > done) crc = vrel::crc32_mpeg2(bytes_at(origin, done), end - done, crc);
          done = std::max(done, end);
          store32(s, starts[b] + 8, static_cast<uint32_t>(end / 8 - 1));
          store32(s, starts[b] + 12, crc);
        }
      }
    }
  }

  const uint64_t total = load32(s, 8);
  if (total >= kFileHeader && total <= s.size()) {
    store32(s, 12, vrel::crc32_mpeg2(bytes_at(s, kFileHeader), total - kFileHeader));
  }
}

}  // namespace vrel_fuzz
