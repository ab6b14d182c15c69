// ContainerReader: framing, block scans and the rebuilt data's checks.
#include "inspect/container_reader.h"

#include "common/format.h"
#include "inspect/token_items.h"
#include "vrel/block_layout.h"
#include "vrel/byte_order.h"
#include "vrel/crc.h"

namespace vrel::inspect {

// Walks a container in two stages. The constructor reads the file header and steps from block to
// block by their length fields, noting each place and checkpoint until the count is reached or the
// framing breaks. scan_next then takes the blocks strictly in order, since token index, output
// offset and carried tokens run on from one to the next. While payloads stay good, tokens pass
// through the decompressor, whose output reaches the checkpoint CRCs through the sink. finish
// comes last and flushes both.
ContainerReader::ContainerReader(std::string_view file) : file_(file) {
  const unsigned char* bytes = bytes_of(file.data());
  if (file.size() < kFileHeaderSize) {
    stop_ = FramingStop{0, 0, Failure::kFileShort, failure_description(Failure::kFileShort)};
    return;
  }
  header_.fits = true;
  for (size_t k = 0; k < 4; ++k) header_.fhead[k] = load_le32(bytes + 4 * k);
  header_.block_count = header_.fhead[0] >> 16;
  header_.magic_ok = (header_.fhead[0] & 0xFFFF) == kMagic;
  const uint32_t total = header_.fhead[2];
  header_.total_ok = total >= kFileHeaderSize && total <= file.size();
  // The CRC reads total bytes, so it is computed only once total is known to lie within the file.
  if (header_.total_ok) {
    header_.file_crc = crc32_mpeg2(bytes + kFileHeaderSize, total - kFileHeaderSize);
  }
  // With an unusable total, framing still goes on, bounded by the real file size.
  const uint64_t limit = header_.total_ok ? total : file.size();

  // Room for the blocks the limit can hold, not for the count field.
  const uint64_t most =
      std::min<uint64_t>(header_.block_count, (limit - kFileHeaderSize) / kBlockOverhead + 1);
  places_.reserve(most);
  ocrc_.reserve(most);
  uint64_t offset = kFileHeaderSize;
  for (uint32_t i = 0; i < header_.block_count; ++i) {
    if (offset + kCheadBytes > limit) {
      stop_ = FramingStop{i, offset, Failure::kBlockHeaderBeyondFile,
                          failure_description(Failure::kBlockHeaderBeyondFile)};
      break;
    }
    const unsigned char* block = bytes + offset;
    const uint32_t chead2 = load_le32(block + kCheadCheckpointOffset);
    // The field holds units minus one, so 0 means a checkpoint ending at one kCheckpointUnit.
    ocrc_.push_back({static_cast<uint32_t>(kCheckpointUnit * (chead2 + 1)),
                     load_le32(block + kCheadCheckpointCrcOffset)});
    // Recorded before the length is tested, so a block cut off by the limit still counts as
    // located and can be scanned.
    places_.push_back({offset, limit - offset});
    const uint64_t size = uint64_t{load_le32(block + kCheadLengthOffset)} + kBlockOverhead;
    if (offset + size > limit) {
      stop_ = FramingStop{i, offset, Failure::kBlockBeyondFile,
                          failure_description(Failure::kBlockBeyondFile)};
      break;
    }
    offset += size;
  }
  end_ = offset;
  crcs_ = std::make_unique<CheckpointCrcs>(ocrc_, /*chained=*/false);
  // The lambda captures this, so the reader must stay at its address while the sink is in use.
  sink_ = [this](std::string_view bytes) { crcs_->feed(bytes); };
  lz77_ = std::make_unique<PieceDecompressor>(kMaxOffset, sink_, notes_);
}

ContainerReader::~ContainerReader() = default;

BlockResult ContainerReader::scan_next(TokenStore& tokens) {
  const Place place = places_.at(next_);
  BlockResult result;
  result.index = next_++;
  result.offset = place.offset;
  result.first_token = token_index_;
  result.uncompressed = uncompressed_;
  result.checkpoint = ocrc_[result.index];
  tokens.clear();
  result.scan = scan_block(file_.substr(place.offset, place.available), tokens);
  token_index_ += tokens.size() / 2;

  // Rebuilding never resumes after a bad payload, because later matches may refer to the data lost
  // here.
  if (rebuilding_ && !result.scan.payload_ok()) rebuilding_ = false;
  if (rebuilding_) {
    std::string_view piece = tokens.view();
    if (!carried_.empty()) {
      feed_.clear();
      feed_.append(carried_.data(), carried_.size());
      feed_.append(piece.data(), piece.size());
      piece = feed_.view();
    }
    try {
      const size_t left = lz77_->feed(piece, /*last=*/false);
      // The decompressor returns how many tokens it left unused, at two bytes each: with left 3
      // and a 100-byte piece, the bytes from 94 on are carried into the next block.
      carried_.assign(piece.substr(piece.size() - 2 * left));
    } catch (const CheckFailure& failure) {
      result.lz77_failure = failure;
      rebuilding_ = false;
    }
  }
  result.rebuilt = rebuilding_;
  if (rebuilding_) {
    uncompressed_ = crcs_->size();
  } else {
    // No decompressed size to go by: the bytes the block's items stand for.
    ItemReader items;
    items.reset_piece(tokens.view());
    for (Item item; items.next(item);) {
    }
    uncompressed_ += items.offset();
  }
  return result;
}

void ContainerReader::finish() {
  // The pointer is null when the constructor returned early on a short file.
  if (!crcs_) return;
  // The last flush makes sense only if every located block was scanned and rebuilt.
  if (rebuilding_ && next_ == places_.size()) {
    try {
      lz77_->feed(carried_, /*last=*/true);
      finished_ok_ = true;
    } catch (const CheckFailure& failure) {
      final_failure_ = failure;
    }
  }
  crcs_->finish();
}

std::optional<uint32_t> ContainerReader::checkpoint_crc(size_t i) const {
  if (!crcs_ || i >= crcs_->completed()) return std::nullopt;
  return crcs_->computed(i);
}

bool ContainerReader::end_offsets_decrease_at(size_t i) const {
  return i > 0 && ocrc_[i].end < ocrc_[i - 1].end;
}

}  // namespace vrel::inspect
