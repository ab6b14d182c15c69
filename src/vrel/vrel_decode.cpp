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
// fit, then decoded one by one in file order; the check that ended the scan
// is raised after them, so failures come in the order a block-by-block
// decoder meets them. The uncompressed data are streamed through the LZ77
// decompressor once, never held. Bytes after the total size are ignored;
// memory follows the decoded data, never a size field that has not been
// verified.
//
// VrelDecode keeps every block's tokens until all checks have passed and only
// then writes them to out. VrelDecodeStreaming, for an out that is discarded
// on failure, writes each block's tokens as soon as they are decoded and
// feeds them to the decompressor then (on several threads, piece by piece
// while the block's payload still decodes), so a few blocks' tokens are held
// at a time (no fresh memory for the whole stream, which costs more than
// decoding it). To show exactly what VrelDecode shows, it holds back the
// decompressor's diagnostic and any decompressor failure until every block
// has been decoded and the scan's checks have passed, and a block whose
// decoding fails stops the run at its turn, whatever of it was fed before.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/check.h"
#include "common/console.h"
#include "common/format.h"
#include "lz77/decompress_pieces.h"
#include "lz77/lz77.h"
#include "parallel/hand_off.h"
#include "parallel/thread_count.h"
#include "parallel/thread_pool.h"
#include "progress/progress.h"
#include "vrel/block_decode.h"
#include "vrel/block_layout.h"
#include "vrel/byte_order.h"
#include "vrel/checkpoints.h"
#include "vrel/crc.h"
#include "vrel/json_teardown.h"
#include "vrel/report_sink.h"
#include "vrel/vrel.h"

namespace vrel {

namespace {

// Checkpoint i, stored in the header of block i.
void check_checkpoints(const std::vector<Checkpoint>& ocrc, const CheckpointCrcs& crcs, size_t i) {
  if (i > 0) VREL_CHECK(ocrc[i].end >= ocrc[i - 1].end, kCheckpointsDecrease);
  VREL_CHECK(ocrc[i].end <= crcs.size(), kCheckpointBeyondEnd);
  // Every earlier range passed the same two checks, so this one was computed.
  const uint32_t crc32 = crcs.computed(i);
  if (i == 0) {
    VREL_CHECK(ocrc[0].crc == crc32, kFirstCheckpointCrc);
  } else {
    VREL_CHECK(ocrc[i].crc == crc32, kCheckpointCrc);
  }
}

// The place of a failure in block i, whose header starts at byte offset.
void place_in_block(CheckFailure& failure, uint64_t i, uint64_t offset) {
  FailurePlace& place = failure.place();
  if (place.block) return;
  place.block = i;
  place.byte = offset;
}

// Room kept in front of each decoded block for the tokens the decompressor
// carries over from the block before (at most one token).
constexpr char kNoCarry[2] = {0, 0};

// Blocks decoded or held at once: one per thread the container pays for, and no more than a bounded
// amount of tokens held (a block of 2097152 symbols holds at most 8 MiB of
// them).
size_t decode_window(uint64_t container_bytes) {
  constexpr size_t kMostBlocksHeld = 6;
  return std::min<size_t>(threads_for(container_bytes), kMostBlocksHeld);
}

// One block decoded apart: its tokens (behind the room for carried tokens),
// its record, or its failure.
struct DecodedBlock {
  TokenStore store;
  nlohmann::json record;
  std::exception_ptr failure;
  // The store's size as its task fills it: the bytes below it are final.
  std::atomic<size_t> published{0};
};

// Room that keeps a block's store in place while it fills: a symbol decodes
// to at most two tokens, so a block within the largest budget holds at most
// 4 bytes per symbol, behind the room for carried tokens.
constexpr size_t kBlockStoreRoom = 2 + size_t{4} * kMaxBlockSymbols;

// Decoded tokens taken while their block is still being decoded, in pieces
// of at least this many bytes (a block's decoder publishes about this much
// at a time).
constexpr size_t kStreamedPiece = size_t{64} << 10;

struct BlockExtent {
  uint64_t offset;
  uint64_t size;
};

// The file header, verified, and the blocks located in it.
struct ContainerScan {
  uint32_t fhead[4];
  uint32_t block_count;
  std::vector<Checkpoint> ocrc;
  std::vector<BlockExtent> blocks;  // those whose header and extent fit
  uint64_t offset;                  // where the scan stopped
};

// How the scan takes the file CRC: computed here, given (computed
// elsewhere), or left out (only to locate the blocks ahead of the checks).
struct FileCrc {
  std::optional<uint32_t> given;
  bool skipped = false;
};

ContainerScan scan_container(std::string_view istr, const FileCrc& crc) {
  ContainerScan scan;
  VREL_CHECK(istr.size() >= 16, kFileShort);
  const unsigned char* file = bytes_of(istr.data());
  uint32_t* const fhead = scan.fhead;
  for (size_t k = 0; k < 4; ++k) fhead[k] = load_le32(file + 4 * k);
  VREL_CHECK((fhead[0] & 0xFFFF) == kMagic, kFileMagic);
  VREL_CHECK(fhead[2] >= 16 && fhead[2] <= istr.size(), kFileSize);
  VREL_CHECK(crc.skipped || fhead[3] == (crc.given ? *crc.given
                                                   : crc32_mpeg2(file + kFileHeaderSize,
                                                                 fhead[2] - kFileHeaderSize)),
             kFileCrc);

  scan.block_count = fhead[0] >> 16;
  // Room for the blocks the verified total size can hold, not for the count field.
  const uint64_t most_blocks =
      std::min<uint64_t>(scan.block_count, (fhead[2] - kFileHeaderSize) / kBlockOverhead);
  scan.ocrc.reserve(most_blocks);
  scan.blocks.reserve(most_blocks);
  // The blocks whose header and extent fit, up to the first that does not.
  uint64_t offset = kFileHeaderSize;
  for (uint32_t i = 0; i < scan.block_count; ++i) {
    if (offset + 16 > fhead[2]) break;
    const unsigned char* block = file + offset;
    const uint32_t chead0 = load_le32(block + kCheadLengthOffset);
    const uint32_t chead2 = load_le32(block + kCheadCheckpointOffset);
    const uint32_t chead3 = load_le32(block + kCheadCheckpointCrcOffset);
    scan.ocrc.push_back({static_cast<uint32_t>(kCheckpointUnit * (chead2 + 1)), chead3});
    const uint64_t block_size = uint64_t{chead0} + kBlockOverhead;
    if (offset + block_size > fhead[2]) break;
    scan.blocks.push_back({offset, block_size});
    offset += block_size;
  }
  scan.offset = offset;
  return scan;
}

// The scan; its failures are all about the file header's fields.
ContainerScan scan_with_place(std::string_view istr, const FileCrc& crc = {}) {
  try {
    return scan_container(istr, crc);
  } catch (CheckFailure& failure) {
    failure.place().file_header = true;
    throw;
  }
}

// The checks that stopped the scan (if it stopped early) and the check that
// the blocks fill the file, raised once every located block was decoded.
// A failure names the block that does not fit, or the byte where the blocks
// end.
void check_scan_end(const ContainerScan& scan, std::string_view istr) {
  const uint64_t offset = scan.offset;
  const uint32_t total = scan.fhead[2];
  try {
    if (scan.blocks.size() < scan.block_count) {
      VREL_CHECK(offset + 16 <= total, kBlockHeaderBeyondFile);
      const uint64_t block_size =
          uint64_t{load_le32(bytes_of(istr.data()) + offset + kCheadLengthOffset)} + kBlockOverhead;
      VREL_CHECK(offset + block_size <= total, kBlockBeyondFile);
    }
  } catch (CheckFailure& failure) {
    place_in_block(failure, scan.blocks.size(), offset);
    throw;
  }
  try {
    VREL_CHECK(offset == total, kBlocksEndEarly);
  } catch (CheckFailure& failure) {
    failure.place().byte = offset;
    throw;
  }
}

// Decodes block i of the scan, appending its tokens; a failure names the block.
nlohmann::json decode_block(TokenStore& tokens, const ContainerScan& scan, std::string_view istr,
                            size_t i) {
  const BlockExtent& block = scan.blocks[i];
  try {
    return block_decode_append(tokens, istr.substr(block.offset, block.size));
  } catch (CheckFailure& failure) {
    place_in_block(failure, i, block.offset);
    throw;
  }
}

// A decompressor failure, whose place is an item of the token stream, also
// names the block that holds the item's first token.
// token_offsets[i] is block i's "block_decompress_offset".
void place_token_in_block(CheckFailure& failure, const ContainerScan& scan,
                          const std::vector<uint64_t>& token_offsets) {
  if (!failure.place().token) return;
  const uint64_t token_byte = 2 * *failure.place().token;
  for (size_t i = token_offsets.size(); i-- > 0;) {
    if (token_offsets[i] <= token_byte) {
      place_in_block(failure, i, scan.blocks[i].offset);
      return;
    }
  }
}

void add_record(ReportSink& report, nlohmann::json& record, const ContainerScan& scan, size_t i,
                uint64_t token_offset) {
  record["address"] = scan.blocks[i].offset;
  record["block_decompress_offset"] = token_offset;
  record["block_index"] = static_cast<uint64_t>(i);
  report.add(std::move(record));
}

// The checks on the uncompressed data once it has all streamed past.
// The origin size is a file header field; checkpoint i is block i's.
void check_uncompressed(const ContainerScan& scan, CheckpointCrcs& crcs) {
  crcs.finish();
  try {
    VREL_CHECK(crcs.size() == scan.fhead[1], kOriginSize);
  } catch (CheckFailure& failure) {
    failure.place().file_header = true;
    throw;
  }
  for (size_t i = 0; i < scan.ocrc.size(); ++i) {
    try {
      check_checkpoints(scan.ocrc, crcs, i);
    } catch (CheckFailure& failure) {
      place_in_block(failure, i, scan.blocks[i].offset);
      throw;
    }
  }
}

}  // namespace

nlohmann::json VrelDecode(std::ostream& out, std::string_view istr) {
  const ContainerScan scan = scan_with_place(istr);
  const std::vector<BlockExtent>& blocks = scan.blocks;

  // Every block that fits is decoded, in file order, each into a token store
  // of its own; the first failure stops the run.
  std::vector<TokenStore> tokens(blocks.size());
  std::vector<nlohmann::json> records(blocks.size());
  const auto release_records = release_on_unwind(records);
  for (size_t i = 0; i < blocks.size(); ++i) {
    records[i] = decode_block(tokens[i], scan, istr, i);
    tokens[i].release_spare();
  }
  check_scan_end(scan, istr);

  ReportArray report;
  std::vector<std::string_view> pieces;
  pieces.reserve(blocks.size());
  std::vector<uint64_t> token_offsets;
  token_offsets.reserve(blocks.size());
  uint64_t token_offset = 0;
  for (size_t i = 0; i < blocks.size(); ++i) {
    add_record(report, records[i], scan, i, token_offset);
    pieces.push_back(tokens[i].view());
    token_offsets.push_back(token_offset);
    token_offset += tokens[i].size();
  }

  CheckpointCrcs crcs(scan.ocrc, /*chained=*/false);
  try {
    decompress_pieces(pieces, kMaxOffset, [&crcs](std::string_view bytes) { crcs.feed(bytes); });
  } catch (CheckFailure& failure) {
    place_token_in_block(failure, scan, token_offsets);
    throw;
  }
  check_uncompressed(scan, crcs);

  for (std::string_view piece : pieces) {
    out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
  }
  return std::move(report.report());
}

nlohmann::json VrelDecodeStreaming(std::ostream& out, std::string_view istr) {
  ReportArray report;
  VrelDecodeStreaming(out, istr, report);
  return std::move(report.report());
}

namespace {

// VrelDecodeStreaming, with the uncompressed data also written to restored
// when given; returns the decompressor's diagnostic text.
std::string decode_streaming(std::ostream& out, std::string_view istr, ReportSink& report,
                             std::ostream* restored) {
  // On several threads the file CRC, the one check over the whole container,
  // is computed on the pool while the first blocks decode, from the blocks
  // located without it (those the checked scan finds); the checked scan then
  // takes its value, and nothing of a block is looked at before it passed.
  // A container of one block has nothing to decode beside the CRC: it
  // starts no thread for it.
  ContainerScan scan;
  bool located = false;
  if (decode_window(istr.size()) > 1) {
    try {
      scan = scan_container(istr, FileCrc{std::nullopt, /*skipped=*/true});
      located = scan.blocks.size() > 1;
    } catch (const CheckFailure&) {
    }
  }
  if (!located) scan = scan_with_place(istr);
  std::optional<uint32_t> file_crc;
  Task crc_task;
  if (located) {
    crc_task = submit([&file_crc, &scan, istr] {
      file_crc =
          crc32_mpeg2(bytes_of(istr.data()) + kFileHeaderSize, scan.fhead[2] - kFileHeaderSize);
    });
  }
  const OnUnwind settle_crc([&crc_task]() noexcept { crc_task.settle(); });
  const std::vector<BlockExtent>& blocks = scan.blocks;

  CheckpointCrcs crcs(scan.ocrc, /*chained=*/false);
  const auto consume = [&crcs, restored](std::string_view bytes) {
    crcs.feed(bytes);
    if (restored) restored->write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  };
  // Restored data that go to an output are checked and written on a thread
  // of their own, beside the decompressor, when the blocks are decoded on
  // several.
  std::unique_ptr<HandOff> aside;
  if (restored && decode_window(istr.size()) > 1 && blocks.size() > 1) {
    aside = HandOff::start(consume);
  }
  // VrelDecode prints the decompressor's diagnostic only once every block has
  // been decoded, so it is held back until then.
  std::ostringstream diagnostics;
  PieceDecompressor lz77(
      kMaxOffset,
      [&consume, &aside](std::string_view bytes) {
        if (aside) {
          aside->feed(bytes);
        } else {
          consume(bytes);
        }
      },
      diagnostics);
  // VrelDecode meets every block's own checks, and the scan's, before any
  // decompressor check: a decompressor failure is held back until the later
  // blocks have been decoded for theirs.
  std::optional<CheckFailure> lz77_failure;
  std::string carried;                  // tokens the decompressor left at the end of the last block
  std::vector<uint64_t> token_offsets;  // each block's first token byte
  token_offsets.reserve(blocks.size());
  uint64_t token_offset = 0;
  // Payloads are decoded on all threads, each block into a store of its own
  // behind room for the carried tokens, a window of blocks ahead of the one
  // being written and fed to the decompressor in file order: the pool
  // decodes the next blocks while this thread restores the current one. The
  // first block whose decoding failed stops the run there, as a
  // block-by-block decoder would.
  const size_t window =
      std::min<size_t>(std::max<size_t>(1, blocks.size()), decode_window(istr.size()));
  std::vector<DecodedBlock> decoded(window);
  std::vector<Task> decoding(window);
  const OnUnwind release_records([&decoded, &decoding]() noexcept {
    for (Task& task : decoding) task.settle();  // they write to the stores
    for (DecodedBlock& block : decoded) release_json(block.record);
  });
  const auto decode = [&decoded, &scan, istr, window](size_t i) {
    DecodedBlock& block = decoded[i % window];
    block.failure = nullptr;
    block.store.clear();
    // Published only with a thread to read it, and room to keep it in place
    // (the store otherwise grows as it fills).
    block.store.publish_to(nullptr);
    if (window > 1 && thread_count() > 1) {
      try {
        block.store.reserve(kBlockStoreRoom);
        block.store.publish_to(&block.published);
      } catch (const std::bad_alloc&) {
      }
    }
    block.store.append(kNoCarry, sizeof kNoCarry);
    try {
      block.record = decode_block(block.store, scan, istr, i);
    } catch (...) {
      block.failure = std::current_exception();
    }
  };
  // A window of one (one thread, or a small container) decodes each block
  // here when its turn comes, and starts no thread.
  const auto start_decoding = [&](size_t i) {
    if (window == 1) return decode(i);
    decoded[i % window].published.store(0, std::memory_order_relaxed);
    decoding[i % window] = submit([&decode, i] { decode(i); });
  };
  // A worker for each block in the window, beside this thread's restore.
  if (window > 1) use_threads(static_cast<unsigned>(window) + 1);
  for (size_t i = 0; i < window && i < blocks.size(); ++i) start_decoding(i);
  if (located) {
    crc_task.wait();
    scan_with_place(istr, FileCrc{file_crc, /*skipped=*/false});
  }
  for (size_t i = 0; i < blocks.size(); ++i) {
    DecodedBlock& block = decoded[i % window];
    // The block's tokens are written and fed to the decompressor as they
    // come, the carried tokens (at most one) put right before them.
    const size_t skip = sizeof kNoCarry - carried.size();
    size_t written = sizeof kNoCarry;  // store bytes written out so far
    size_t feed_from = skip;           // where the next piece to feed starts
    bool carry_placed = false;
    const auto take = [&](size_t upto) {
      char* const data = const_cast<char*>(block.store.data());
      if (!carry_placed) {
        std::memcpy(data + skip, carried.data(), carried.size());
        carried.clear();
        carry_placed = true;
      }
      out.write(data + written, static_cast<std::streamsize>(upto - written));
      written = upto;
      if (lz77_failure) return;
      try {
        const size_t left = lz77.feed(std::string_view(data + feed_from, upto - feed_from),
                                      /*last=*/false);
        feed_from = upto - 2 * left;
      } catch (const CheckFailure& failure) {
        lz77_failure = failure;
      }
    };
    if (window > 1) {
      // While its task decodes the block, take what it has decoded so far:
      // the restore of a block then follows its decoding instead of waiting
      // for its end. A block that fails in the end still stops the run at
      // its turn, before any decompressor failure (held back).
      Task& task = decoding[i % window];
      while (!task.done()) {
        const size_t published = block.published.load(std::memory_order_acquire);
        if (published >= written + kStreamedPiece) {
          take(published);
        } else {
          std::this_thread::yield();
        }
      }
    }
    decoding[i % window].wait();
    if (block.failure) std::rethrow_exception(block.failure);
    take(block.store.size());
    if (!lz77_failure) carried.assign(block.store.view().substr(feed_from));
    const size_t own_size = block.store.size() - sizeof kNoCarry;
    add_record(report, block.record, scan, i, token_offset);
    token_offsets.push_back(token_offset);
    progress_add(blocks[i].size);
    token_offset += own_size;
    if (i + window < blocks.size()) start_decoding(i + window);
  }
  check_scan_end(scan, istr);
  if (!lz77_failure) {
    try {
      lz77.feed(carried, /*last=*/true);
    } catch (const CheckFailure& failure) {
      lz77_failure = failure;
    }
  }
  console() << diagnostics.str() << std::flush;
  if (lz77_failure) {
    place_token_in_block(*lz77_failure, scan, token_offsets);
    throw *lz77_failure;
  }
  if (aside) aside->finish();
  check_uncompressed(scan, crcs);
  return std::move(diagnostics).str();
}

}  // namespace

void VrelDecodeStreaming(std::ostream& out, std::string_view istr, ReportSink& report) {
  decode_streaming(out, istr, report, nullptr);
}

std::string VrelDecodeRestoring(std::ostream& out, std::string_view istr, ReportSink& report,
                                std::ostream& restored) {
  return decode_streaming(out, istr, report, &restored);
}

}  // namespace vrel
