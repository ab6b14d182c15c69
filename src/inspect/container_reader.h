// A container read block by block for explaining, not for restoring: every
// fact a check needs is kept, nothing stops at a failed check.
//
// Framing: the 16-byte file header ("VR", block count, origin size, total
// size, file CRC of [16, total size)), then blocks of chead[0] + 737 bytes
// each, located from the previous block's end. Blocks are located within the
// total size, or within the file when the total size field is unusable, up to
// the first whose chead or extent does not fit. Each located block is scanned
// with every check of the block decoder (vrel/block_scan.h); the tokens of the
// blocks are decompressed in order, as long as every block before decoded, to
// check the checkpoints (end 8 * (chead[2] + 1) mod 2^32, CRC-32/MPEG-2
// continued from the previous stored CRC) and the origin size.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "common/check.h"
#include "lz77/decompress_pieces.h"
#include "vrel/block_scan.h"
#include "vrel/checkpoints.h"

namespace vrel::inspect {

struct FileHeaderScan {
  bool fits = false;  // the file holds 16 bytes
  uint32_t fhead[4] = {0, 0, 0, 0};
  uint32_t block_count = 0;
  bool magic_ok = false;
  bool total_ok = false;             // 16 <= total size <= file size
  std::optional<uint32_t> file_crc;  // computed over [16, total size), when total_ok
  bool file_crc_ok() const { return file_crc && *file_crc == fhead[3]; }
};

// Why the framing stopped before block count blocks (or past none).
struct FramingStop {
  size_t block = 0;                       // the block that did not fit
  uint64_t offset = 0;                    // where it starts
  Failure failure = Failure::kFileShort;  // the check vrel fails there
  std::string words;                      // its description
};

struct BlockResult {
  size_t index = 0;
  uint64_t offset = 0;
  uint64_t first_token = 0;   // token index of the block's first token in the whole stream
  uint64_t uncompressed = 0;  // uncompressed offset at the block's start (while known)
  BlockScan scan;
  Checkpoint checkpoint;  // end offset and stored CRC
  bool rebuilt = false;   // every block up to this one decoded and decompressed
  std::optional<CheckFailure> lz77_failure;
};

class ContainerReader {
 public:
  explicit ContainerReader(std::string_view file);
  ContainerReader(const ContainerReader&) = delete;
  ContainerReader& operator=(const ContainerReader&) = delete;
  ~ContainerReader();

  const FileHeaderScan& header() const { return header_; }
  size_t located() const { return places_.size(); }
  const std::optional<FramingStop>& stop() const { return stop_; }
  // Where the located blocks end (the total size when framing is sound).
  uint64_t end_offset() const { return end_; }

  // Scans the next located block; its tokens (those of the symbols decoded
  // whole) replace the content of tokens.
  BlockResult scan_next(TokenStore& tokens);
  // After the last block: ends the decompression.
  void finish();

  // After finish(): the CRC computed for checkpoint i by the decoder's rule,
  // when the data it covers were rebuilt.
  std::optional<uint32_t> checkpoint_crc(size_t i) const;
  bool end_offsets_decrease_at(size_t i) const;
  // After finish(): every block decoded and the token stream decompressed.
  bool rebuilt() const { return rebuilding_ && finished_ok_; }
  uint64_t decoded_size() const { return crcs_ ? crcs_->size() : 0; }
  const std::optional<CheckFailure>& final_lz77_failure() const { return final_failure_; }
  // The decompressor's notes on matches that reach before the data.
  std::string notes() const { return notes_.str(); }

 private:
  struct Place {
    uint64_t offset;
    uint64_t available;
  };
  std::string_view file_;
  FileHeaderScan header_;
  std::vector<Place> places_;
  std::vector<Checkpoint> ocrc_;
  std::optional<FramingStop> stop_;
  uint64_t end_ = 0;

  size_t next_ = 0;
  uint64_t token_index_ = 0;
  uint64_t uncompressed_ = 0;
  bool rebuilding_ = true;
  bool finished_ok_ = false;
  std::optional<CheckFailure> final_failure_;
  std::ostringstream notes_;
  std::unique_ptr<CheckpointCrcs> crcs_;
  std::function<void(std::string_view)> sink_;
  std::unique_ptr<PieceDecompressor> lz77_;
  std::string carried_;
  TokenStore feed_;
};

}  // namespace vrel::inspect
