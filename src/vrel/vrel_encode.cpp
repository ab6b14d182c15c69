// VrelEncode: the container file of a whole token stream.
//
// File: "VR", block count (16 bits), origin size, total size, file CRC (the
// CRC-32/MPEG-2 of every byte after the 16-byte header), then the coded
// blocks. Each block header carries a checkpoint of the uncompressed data:
// chead[2] = E/8 - 1 and chead[3] = CRC of bytes [0, E), E being the
// uncompressed bytes covered so far rounded down to a multiple of 8.
//
// The uncompressed data are streamed once through the LZ77 decompressor to
// learn their size and checkpoint CRCs without holding them, unless the
// caller holds them already and the tokens are shown to restore to them
// (KnownOrigin, vrel/vrel.h). Every limit of the format (65535 blocks, sizes
// below 2^32) and the block list itself are checked before the first byte is
// written. The written size and the file CRC, in the header before the
// blocks, are known only once every block is coded: a large container is
// written as its blocks are coded, after the header's first 8 bytes and 8
// bytes that are filled in at the end (the stream seeks back to them); a
// small one, or one going to a stream that cannot seek, is held until the
// header is complete and written front to back.
#include <algorithm>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "common/check.h"
#include "common/format.h"
#include "common/working_memory.h"
#include "lz77/decompress_pieces.h"
#include "lz77/lz77.h"
#include "lz77/restore_check.h"
#include "optimizers/best_split.h"
#include "optimizers/block_split.h"
#include "parallel/thread_count.h"
#include "parallel/thread_pool.h"
#include "progress/progress.h"
#include "vrel/block_codec.h"
#include "vrel/block_layout.h"
#include "vrel/byte_order.h"
#include "vrel/checkpoints.h"
#include "vrel/coded_blocks.h"
#include "vrel/container.h"
#include "vrel/crc.h"
#include "vrel/json_teardown.h"
#include "vrel/vrel.h"

namespace vrel {

namespace {

std::vector<BlockInfo> choose_blocks(std::string_view istr, OPT_t opt,
                                     std::span<const SplitLength> split) {
  if (opt == OPT_NORMAL) {
    return get_simple_split(istr, kMaxBlockSymbols, split, KeptCodes::kLongBlocks);
  }
  return get_best_split(istr);
}

void write_bytes(std::ostream& out, const unsigned char* data, size_t size) {
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

// A failure on an item of the token stream names the item's first token; the
// uncompressed offset of its bytes is found on the way out, by decoding the
// items before it (which all passed).
void add_uncompressed_offset(CheckFailure& failure, std::string_view istr) {
  FailurePlace& place = failure.place();
  if (!place.token || place.uncompressed) return;
  const uint64_t end = std::min<uint64_t>(2 * *place.token, istr.size() / 2 * 2);
  uint64_t bytes = 0;
  std::ostringstream diagnostics;  // printed once already, or never
  try {
    PieceDecompressor lz77(
        kMaxOffset, [&bytes](std::string_view chunk) { bytes += chunk.size(); }, diagnostics);
    lz77.feed(istr.substr(0, end), /*last=*/true);
  } catch (const CheckFailure&) {
    return;
  }
  place.uncompressed = bytes;
}

// Containers of at least this size are written as their blocks are coded.
constexpr uint64_t kStreamedContainerMinimum = uint64_t{1} << 20;

// Waits for a task when its scope is left, however it is left.
struct SettledOnExit {
  Task& task;
  ~SettledOnExit() { task.settle(); }
};

// The longest stretch of the uncompressed data whose CRC one task takes.
constexpr uint64_t kCrcPieceBytes = uint64_t{4} << 20;

// The size and checkpoint CRCs of the uncompressed data, known without a
// restore.
struct OriginCrcs {
  uint64_t size = 0;
  std::vector<uint32_t> crcs;  // chained: checkpoint i's is the CRC of [0, end(i))
};

// The uncompressed data's size and checkpoint CRCs taken from `origin` on
// the threads its size pays for, when the blocks restore to it: each block's tokens are
// checked against its bytes with its real history before it
// (lz77/restore_check.h), so the restore of the whole stream in order would
// give exactly origin, with no check failing on the way. Every block must
// end with a whole item, the last with the end marker (the restore stops
// there), and the blocks' sizes must sum to origin's; nothing otherwise,
// and the stream is restored in order as without origin.
std::optional<OriginCrcs> crcs_from_origin(std::string_view istr,
                                           const std::vector<BlockInfo>& blocks,
                                           const std::vector<Checkpoint>& checkpoints,
                                           std::string_view origin) {
  if (blocks.empty()) return std::nullopt;
  std::vector<uint64_t> starts(blocks.size() + 1, 0);  // in origin
  for (size_t i = 0; i < blocks.size(); ++i) {
    starts[i + 1] = starts[i] + blocks[i].huffman_info.origin_size;
  }
  if (starts.back() != origin.size()) return std::nullopt;
  // The checkpoint ranges are cut into pieces of at most kCrcPieceBytes,
  // each piece's CRC taken from the seed 0 beside the blocks' checks (a
  // range as long as the whole data is then no longer taken on one thread);
  // piece p covers [piece_at[p], piece_at[p + 1]), and range i ends with
  // piece range_end[i] - 1.
  std::vector<uint64_t> piece_at{0};
  std::vector<size_t> range_end(blocks.size());
  for (size_t i = 0; i < blocks.size(); ++i) {
    while (checkpoints[i].end - piece_at.back() > kCrcPieceBytes) {
      piece_at.push_back(piece_at.back() + kCrcPieceBytes);
    }
    if (checkpoints[i].end > piece_at.back()) piece_at.push_back(checkpoints[i].end);
    range_end[i] = piece_at.size() - 1;
  }
  const size_t pieces = piece_at.size() - 1;
  std::vector<uint32_t> piece_crcs(pieces);
  std::vector<char> exact(blocks.size(), 0);
  const auto* bytes = reinterpret_cast<const unsigned char*>(origin.data());
  parallel_for_on(threads_for(origin.size()), blocks.size() + pieces, [&](size_t task) {
    if (task >= blocks.size()) {
      const size_t p = task - blocks.size();
      piece_crcs[p] = crc32_mpeg2(bytes + piece_at[p], piece_at[p + 1] - piece_at[p], 0);
      return;
    }
    const size_t i = task;
    const uint64_t start = i == 0 ? 0 : blocks[i - 1].end;
    const RestoreCheck check =
        check_restore(istr.substr(start, blocks[i].end - start), origin, starts[i], kMaxOffset);
    exact[i] = check.exact && check.restored == starts[i + 1] - starts[i] &&
               check.ended == (i + 1 == blocks.size());
  });
  if (std::find(exact.begin(), exact.end(), 0) != exact.end()) return std::nullopt;
  OriginCrcs known{origin.size(), std::vector<uint32_t>(blocks.size())};
  uint32_t crc = kCrcInit;
  size_t p = 0;
  for (size_t i = 0; i < blocks.size(); ++i) {
    for (; p < range_end[i]; ++p) {
      crc = crc32_mpeg2_combine(crc, piece_crcs[p], piece_at[p + 1] - piece_at[p]);
    }
    known.crcs[i] = crc;
  }
  return known;
}

}  // namespace

nlohmann::json VrelEncode(std::ostream& out, std::string_view istr, OPT_t opt,
                          std::span<const SplitLength> split) {
  ReportArray report;
  VrelEncode(out, istr, opt, split, report);
  return std::move(report.report());
}

void VrelEncode(std::ostream& out, std::string_view istr, OPT_t opt,
                std::span<const SplitLength> split, ReportSink& report) {
  VrelEncode(out, istr, opt, split, report, nullptr);
}

void VrelEncode(std::ostream& out, std::string_view istr, OPT_t opt,
                std::span<const SplitLength> split, ReportSink& report, const KnownOrigin* origin) {
  try {
    encode_container(out, istr, choose_blocks(istr, opt, split), report, origin);
  } catch (CheckFailure& failure) {
    add_uncompressed_offset(failure, istr);
    throw;
  }
}

nlohmann::json encode_container(std::ostream& out, std::string_view istr,
                                const std::vector<BlockInfo>& blocks) {
  ReportArray report;
  encode_container(out, istr, blocks, report);
  return std::move(report.report());
}

void encode_container(std::ostream& out, std::string_view istr,
                      const std::vector<BlockInfo>& blocks, ReportSink& report,
                      const KnownOrigin* origin) {
  VREL_CHECK(blocks.size() <= kMaxBlockCount, kTooManyBlocks);

  // The block list must tile a prefix of the token stream; checkpoint ends
  // follow the blocks' uncompressed lengths.
  std::vector<Checkpoint> checkpoints;
  checkpoints.reserve(blocks.size());
  uint64_t position = 0;
  uint64_t cumulative = 0;
  uint64_t total_size = kFileHeaderSize;
  for (const BlockInfo& block : blocks) {
    VREL_CHECK(position <= block.end && block.end <= istr.size(), kBlocksOutOfOrder);
    position = block.end;
    cumulative += block.huffman_info.origin_size;
    checkpoints.push_back({cumulative / kCheckpointUnit * kCheckpointUnit, 0});
    total_size += kBlockHeaderSize + block.huffman_info.payload_size;
  }

  const size_t threads = std::max<size_t>(1, threads_for(istr.size()));

  // The uncompressed data, if the caller knows them and the tokens restore
  // to them: then no restore runs, and the checks on the way can fail
  // nowhere. On several threads they are released on a thread of their own
  // while the blocks are coded (unmapping takes a while), which is always
  // waited for before this call returns.
  std::optional<OriginCrcs> known;
  Task release;
  const SettledOnExit settle_release{release};
  if (origin) {
    if (threads > 1) known = crcs_from_origin(istr, blocks, checkpoints, origin->bytes);
    if (origin->release) {
      if (threads > 1) {
        release = submit(origin->release);
      } else {
        origin->release();
      }
    }
  }
  CheckpointCrcs crcs(checkpoints, /*chained=*/true);
  const auto restore_data = [&] {
    decompress_chunked(istr, kMaxOffset, [&crcs](std::string_view bytes) { crcs.feed(bytes); });
    crcs.finish();
  };
  auto checkpoint_crc = [&](size_t i) { return known ? known->crcs[i] : crcs.computed(i); };

  // A coded block is finished with its checkpoint fields and, on several
  // threads, its CRC from the seed 0 (one thread chains the file CRC).
  const auto finish = [&](size_t i, CodedBlock& block) {
    unsigned char* head_words = bytes_of(block.bytes.data());
    store_le32(head_words + kCheadCheckpointOffset,
               static_cast<uint32_t>(checkpoints[i].end / kCheckpointUnit - 1));
    store_le32(head_words + kCheadCheckpointCrcOffset, checkpoint_crc(i));
    if (threads > 1) block.crc = crc32_mpeg2(head_words, block.bytes.size(), 0);
  };

  // The first blocks are coded while the uncompressed data stream through
  // the LZ77 decompressor on one of the threads (before any block on one
  // thread). Failures are still reported in the order of the sequential
  // run: the decompressor's, the size checks, then the first failing
  // block's.
  Task restore;
  const SettledOnExit settle_restore{restore};
  if (!known) {
    if (threads > 1) {
      restore = submit(restore_data);
    } else {
      restore_data();
    }
  }
  CodedBlocks coded(istr, blocks, threads, finish);
  if (known) coded.finish_in_tasks();
  coded.start();
  restore.wait();
  const uint64_t origin_size = known ? known->size : crcs.size();
  VREL_CHECK(origin_size <= kMaxFieldValue, kOriginTooLarge);
  VREL_CHECK(checkpoints.empty() || checkpoints.back().end <= origin_size, kCheckpointBeyondOrigin);
  VREL_CHECK(total_size <= kMaxFieldValue, kFileTooLarge);
  // Every checkpoint's CRC is known only now that none lies beyond the data.
  coded.finish_in_tasks();

  // A large container is written block by block as the blocks are coded,
  // after a header whose written size and file CRC are filled in once all
  // blocks are written; the blocks of a small one, or of one going to a
  // stream that cannot seek back, are held until the header is complete.
  const std::ostream::pos_type at = total_size >= kStreamedContainerMinimum
                                        ? out.tellp()
                                        : std::ostream::pos_type(std::ostream::off_type(-1));
  const bool streamed = at != std::ostream::pos_type(std::ostream::off_type(-1));
  unsigned char head[kFileHeaderSize] = {};
  store_le16(head, kMagic);
  store_le16(head + 2, static_cast<uint16_t>(blocks.size()));
  store_le32(head + 4, static_cast<uint32_t>(origin_size));
  write_bytes(out, head, streamed ? kFileHeaderSize : 8);

  // The held blocks, sized by the statistics, as far as the tokens can fill
  // them.
  WorkingMemory held;
  if (!streamed) {
    held = WorkingMemory(std::min<uint64_t>(total_size - kFileHeaderSize,
                                            istr.size() * 2 + blocks.size() * kBlockOverhead));
  }
  uint64_t written = 0;  // block bytes
  uint32_t file_crc = kCrcInit;
  position = 0;
  for (size_t i = 0; i < blocks.size(); ++i) {
    CodedBlock& block = coded.take();
    const std::string& bytes = block.bytes;
    nlohmann::json& info = block.info;
    info["address"] = kFileHeaderSize + written;
    info["block_decompress_offset"] = position;
    info["block_index"] = static_cast<uint64_t>(i);
    report.add(std::move(info));
    position = blocks[i].end;
    if (threads > 1) {
      file_crc = crc32_mpeg2_combine(file_crc, block.crc, bytes.size());
    } else {
      file_crc = crc32_mpeg2(bytes_of(bytes.data()), bytes.size(), file_crc);
    }
    if (streamed) {
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    } else {
      if (held.size() < written + bytes.size()) held.grow(written + bytes.size());
      std::memcpy(held.data() + written, bytes.data(), bytes.size());
    }
    written += bytes.size();
    progress_add(blocks[i].end - (i == 0 ? 0 : blocks[i - 1].end));
    coded.release();
  }

  const uint64_t written_size = kFileHeaderSize + written;
  VREL_CHECK(written_size <= kMaxFieldValue, kWrittenFileTooLarge);
  store_le32(head + 8, static_cast<uint32_t>(written_size));
  store_le32(head + 12, file_crc);
  if (streamed) {
    out.seekp(at + std::ostream::off_type(8));
    write_bytes(out, head + 8, 8);
    out.seekp(at + std::ostream::off_type(written_size));
  } else {
    write_bytes(out, head + 8, 8);
    write_bytes(out, held.data(), written);
  }
}

}  // namespace vrel
