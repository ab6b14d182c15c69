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
// blocks are located first, up to the first whose header or extent does not
// fit, then decoded one by one in file order, each into a token store of its
// own; the check that ended the scan is raised after them, so failures come
// in the order a block-by-block decoder meets them. The uncompressed data are streamed through the
// LZ77 decompressor once (over the blocks' tokens as pieces), never held. Bytes after the total
// size are ignored. Nothing is written to out until every check has passed; memory follows the
// decoded data, never a size field that has not been verified.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "common/check.h"
#include "lz77/decompress_pieces.h"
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

struct BlockExtent {
  uint64_t offset;
  uint64_t size;
};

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
  // Room for the blocks the verified total size can hold, not for the count field.
  const uint64_t most_blocks =
      std::min<uint64_t>(block_count, (fhead[2] - kFileHeaderSize) / kBlockOverhead);
  std::vector<Checkpoint> ocrc;
  ocrc.reserve(most_blocks);
  std::vector<BlockExtent> blocks;
  blocks.reserve(most_blocks);
  // The blocks whose header and extent fit, up to the first that does not.
  uint64_t offset = kFileHeaderSize;
  for (uint32_t i = 0; i < block_count; ++i) {
    if (offset + 16 > fhead[2]) break;
    const unsigned char* block = file + offset;
    const uint32_t chead0 = load_le32(block + kCheadLengthOffset);
    const uint32_t chead2 = load_le32(block + kCheadCheckpointOffset);
    const uint32_t chead3 = load_le32(block + kCheadCheckpointCrcOffset);
    ocrc.push_back({static_cast<uint32_t>(kCheckpointUnit * (chead2 + 1)), chead3});
    const uint64_t block_size = uint64_t{chead0} + kBlockOverhead;
    if (offset + block_size > fhead[2]) break;
    blocks.push_back({offset, block_size});
    offset += block_size;
  }

  // Every block that fits is decoded, in file order, each into a token store
  // of its own; the first failure stops the run.
  std::vector<TokenStore> tokens(blocks.size());
  std::vector<nlohmann::json> records(blocks.size());
  for (size_t i = 0; i < blocks.size(); ++i) {
    records[i] = block_decode_append(tokens[i], istr.substr(blocks[i].offset, blocks[i].size));
    tokens[i].release_spare();
  }
  if (blocks.size() < block_count) {
    // The checks that stopped the scan above, now in their turn.
    VREL_CHECK(offset + 16 <= fhead[2], "offset + 16 <= fhead[2]");
    const uint64_t block_size =
        uint64_t{load_le32(file + offset + kCheadLengthOffset)} + kBlockOverhead;
    VREL_CHECK(offset + block_size <= fhead[2], "offset + chead[0] + 737 <= fhead[2]");
  }
  VREL_CHECK(offset == fhead[2], "offset == fhead[2]");

  nlohmann::json report = nlohmann::json::array();
  std::vector<std::string_view> pieces;
  pieces.reserve(blocks.size());
  uint64_t token_offset = 0;
  for (size_t i = 0; i < blocks.size(); ++i) {
    nlohmann::json& record = records[i];
    record["address"] = blocks[i].offset;
    record["block_decompress_offset"] = token_offset;
    record["block_index"] = static_cast<uint64_t>(i);
    report.push_back(std::move(record));
    pieces.push_back(tokens[i].view());
    token_offset += tokens[i].size();
  }

  CheckpointCrcs crcs(ocrc, /*chained=*/false);
  decompress_pieces(pieces, kWindow, [&crcs](std::string_view bytes) { crcs.feed(bytes); });
  crcs.finish();
  VREL_CHECK(crcs.size() == fhead[1], "origin.size() == fhead[1]");
  check_checkpoints(ocrc, crcs);

  for (std::string_view piece : pieces) {
    out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
  }
  return report;
}

}  // namespace vrel
