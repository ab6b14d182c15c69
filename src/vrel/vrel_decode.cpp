// VrelDecode: verifies a container file and restores its token stream.
//
// Checks, in order: the input holds a 16-byte file header; the magic "VR";
// the total size lies between 16 and the input's length; the file CRC over
// [16, total size); then for each block: its 16 chead bytes and its whole
// extent (chead[0] + 737 bytes) lie inside the total size, and the block
// decoder's own checks; the blocks end exactly at the total size; the
// uncompressed size equals the origin size field; and the checkpoints, in
// block order (end offsets 8 * (chead[2] + 1) mod 2^32 that never decrease and
// stay within the data, CRCs continued from the previous stored CRC). The
// uncompressed data are streamed through the LZ77 decompressor once, never
// held. Bytes after the total size are ignored. Nothing is written to out
// until every check has passed; memory follows the decoded data, never a size
// field that has not been verified.
#include <algorithm>
#include <string>
#include <vector>

#include "common/check.h"
#include "lz77/lz77.h"
#include "vrel/block_decode.h"
#include "vrel/block_layout.h"
#include "vrel/byte_order.h"
#include "vrel/checkpoints.h"
#include "vrel/vrel.h"

namespace vrel {

namespace {

void check_checkpoints(const std::vector<Checkpoint>& ocrc, const CheckpointCrcs& crcs) {
  const uint64_t origin_size = crcs.size();
  for (size_t i = 0; i < ocrc.size(); ++i) {
    if (i > 0) VREL_CHECK(ocrc[i].end >= ocrc[i - 1].end, "end offsets never decrease");
    VREL_CHECK(ocrc[i].end <= origin_size, "end offset <= origin.size()");
    // Every earlier range passed the same two checks, so this one was computed.
    const uint32_t crc32 = crcs.computed(i);
    if (i == 0) {
      VREL_CHECK(ocrc[0].crc == crc32,
                 "ocrc[0].second == CRC::Calculate(origin.data(), ocrc[0].first, "
                 "CRC::CRC_32_MPEG2())");
    } else {
      VREL_CHECK(ocrc[i].crc == crc32, "ocrc[i].second == crc32");
    }
  }
}

}  // namespace

nlohmann::json VrelDecode(std::ostream& out, std::string_view istr) {
  VREL_CHECK(istr.size() >= 16, "istr.size() >= 16");
  const unsigned char* file = bytes_of(istr.data());
  uint32_t fhead[4];
  for (size_t k = 0; k < 4; ++k) fhead[k] = load_le32(file + 4 * k);
  VREL_CHECK((fhead[0] & 0xFFFF) == kMagic, "(fhead[0] & 0xffff) == ('V' | 'R' << 8)");
  VREL_CHECK(fhead[2] >= 16 && fhead[2] <= istr.size(),
             "fhead[2] >= 16 && fhead[2] <= istr.size()");
  VREL_CHECK(fhead[3] == crc32_mpeg2(file + kFileHeaderSize, fhead[2] - kFileHeaderSize),
             "fhead[3] == CRC::Calculate(istr.data()+16, fhead[2]-16, CRC::CRC_32_MPEG2())");

  const uint32_t block_count = fhead[0] >> 16;
  std::vector<Checkpoint> ocrc;
  // Room for the blocks the verified total size can hold, not for the count field.
  ocrc.reserve(std::min<uint64_t>(block_count, (fhead[2] - kFileHeaderSize) / kBlockOverhead));
  TokenStore tokens;
  nlohmann::json report = nlohmann::json::array();
  uint64_t offset = kFileHeaderSize;
  for (uint32_t i = 0; i < block_count; ++i) {
    VREL_CHECK(offset + 16 <= fhead[2], "offset + 16 <= fhead[2]");
    const unsigned char* block = file + offset;
    const uint32_t chead0 = load_le32(block + kCheadLengthOffset);
    const uint32_t chead2 = load_le32(block + kCheadCheckpointOffset);
    const uint32_t chead3 = load_le32(block + kCheadCheckpointCrcOffset);
    ocrc.push_back({static_cast<uint32_t>(kCheckpointUnit * (chead2 + 1)), chead3});
    const uint64_t token_offset = tokens.size();
    const uint64_t block_size = uint64_t{chead0} + kBlockOverhead;
    VREL_CHECK(offset + block_size <= fhead[2], "offset + chead[0] + 737 <= fhead[2]");
    nlohmann::json record = block_decode_append(tokens, istr.substr(offset, block_size));
    record["address"] = offset;
    record["block_decompress_offset"] = token_offset;
    record["block_index"] = static_cast<uint64_t>(i);
    report.push_back(std::move(record));
    offset += block_size;
  }
  VREL_CHECK(offset == fhead[2], "offset == fhead[2]");

  CheckpointCrcs crcs(ocrc, /*chained=*/false);
  decompress_chunked(tokens.view(), kWindow, [&crcs](std::string_view bytes) { crcs.feed(bytes); });
  crcs.finish();
  VREL_CHECK(crcs.size() == fhead[1], "origin.size() == fhead[1]");
  check_checkpoints(ocrc, crcs);

  out.write(tokens.view().data(), static_cast<std::streamsize>(tokens.size()));
  return report;
}

}  // namespace vrel
