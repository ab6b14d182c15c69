// container_info: the file header, every located block and every check.
#include "common/check.h"
#include "inspect/checks.h"
#include "inspect/container_reader.h"
#include "inspect/info.h"
#include "vrel/block_layout.h"

namespace vrel::inspect {

namespace {

// Builds the JSON document for a container: the header values, one entry per located block, and
// the check lines that decide "ok". A first pass scans the blocks in order through one reader and
// keeps the results; then the reader is finished, and a second pass writes the checks and entries,
// asking the reader for checkpoint CRCs and the decoded size. A CRC that could not be computed is
// entered as null and its check as skipped. A file too short for its header gets one failed check,
// and no block is scanned.
nlohmann::json pair_of(uint64_t stored, std::optional<uint64_t> computed) {
  nlohmann::json pair = nlohmann::json::object();
  pair["stored"] = stored;
  pair["computed"] = computed ? nlohmann::json(*computed) : nlohmann::json(nullptr);
  return pair;
}

// Adds exactly six lines per block whatever its state: payload CRC, header CRC-8, code tables,
// budget field, payload and tokens. The caller adds the checkpoint line, because that one also
// needs answers from the reader, not just this block's scan.
void block_checks(nlohmann::json& checks, const BlockResult& block) {
  const std::string place = "block " + std::to_string(block.index);
  const BlockScan& scan = block.scan;
  if (!scan.extent_fits) {
    add_check(checks, skipped_check(place, "payload CRC"));
  } else if (scan.payload_crc_ok()) {
    add_check(checks, passed_check(place, "payload CRC"));
  } else {
    add_check(checks, failed_check(place, "payload CRC", Failure::kPayloadCrc,
                                   "stored " + hex32(scan.chead[1]) + ", computed " +
                                       hex32(scan.payload_crc)));
  }
  // Both checks need the block header, so both are skipped without it. With it they are judged
  // separately: a wrong CRC-8 does not keep the code tables from being reported.
  if (!scan.header_fits) {
    add_check(checks, skipped_check(place, "header CRC-8"));
    add_check(checks, skipped_check(place, "code tables"));
  } else {
    if (scan.header_crc_ok()) {
      add_check(checks, passed_check(place, "header CRC-8"));
    } else {
      add_check(checks, failed_check(place, "header CRC-8", Failure::kHeaderCrc,
                                     "stored " + hex8(scan.crc8_stored) + ", computed " +
                                         hex8(scan.crc8_computed)));
    }
    if (scan.tables_ok()) {
      add_check(checks, passed_check(place, "code tables"));
    } else {
      // Relies on tables_failure being set whenever tables_ok() is false for a header that fits;
      // it is dereferenced with no test of its own.
      add_check(checks, failed_check(place, "code tables", scan.tables_failure->id()));
    }
  }
  if (!scan.header_fits) {
    add_check(checks, skipped_check(place, "budget field"));
  } else if (scan.budget_ok()) {
    add_check(checks, passed_check(place, "budget field"));
  } else {
    add_check(checks, failed_check(place, "budget field", Failure::kBudgetFieldRange,
                                   "budget field " + std::to_string(scan.budget_field)));
  }
  if (!scan.decoded) {
    add_check(checks, skipped_check(place, "payload"));
  } else if (!scan.payload.failure) {
    add_check(checks, passed_check(place, "payload"));
  } else {
    // The payload's bit position is shifted by kHeaderBits to give a position within the block:
    // payload bit 10 is reported as block bit kHeaderBits + 10.
    add_check(checks,
              failed_check(place, "payload", scan.payload.failure->id(),
                           "at block bit " + std::to_string(kHeaderBits + scan.payload.bit) +
                               " after " + std::to_string(scan.payload.symbols) + " symbols"));
  }
  // A recorded failure wins over the rebuilt flag; a block with neither counts as skipped, not
  // failed.
  if (block.lz77_failure) {
    add_check(checks, failed_check(place, "tokens", block.lz77_failure->id()));
  } else if (block.rebuilt) {
    add_check(checks, passed_check(place, "tokens"));
  } else {
    add_check(checks, skipped_check(place, "tokens"));
  }
}

}  // namespace

nlohmann::json container_info(const InputFile& file) {
  ContainerReader reader(file.bytes);
  const FileHeaderScan& header = reader.header();
  nlohmann::json doc = nlohmann::json::object();
  nlohmann::json checks = nlohmann::json::array();
  doc["kind"] = "container";
  doc["file"] = file.name;
  doc["size"] = file.bytes.size();
  // No header value is read in this branch. "header", "blocks" and "stopped" are still set, since
  // print_container looks them up without asking whether they exist.
  if (!header.fits) {
    add_check(checks, failed_check("file", "file header", Failure::kFileShort));
    doc["header"] = nullptr;
    doc["blocks"] = nlohmann::json::array();
    // Each inner pair starts with a string, so nlohmann builds an object from this list, not an
    // array of arrays.
    doc["stopped"] = {
        {"block", 0}, {"offset", 0}, {"words", "file is shorter than its 16-byte header"}};
    doc["decoded_size"] = nullptr;
  } else {
    nlohmann::json h = nlohmann::json::object();
    // A string in both cases. On a mismatch only the low 16 bits are shown: 0x00051234 is passed
    // on as 0x1234.
    h["magic"] = header.magic_ok ? std::string("VR") : hex32(header.fhead[0] & 0xFFFF);
    h["block_count"] = header.block_count;
    h["origin_size"] = header.fhead[1];
    h["total_size"] = header.fhead[2];
    h["file_crc"] = pair_of(header.fhead[3], header.file_crc);
    doc["header"] = h;
    add_check(checks, header.magic_ok ? passed_check("file", "magic")
                                      : failed_check("file", "magic", Failure::kFileMagic));
    add_check(checks,
              header.total_ok
                  ? passed_check("file", "total size")
                  : failed_check("file", "total size", Failure::kFileSize,
                                 "total size " + std::to_string(header.fhead[2]) + ", file " +
                                     std::to_string(file.bytes.size()) + " bytes"));
    // The empty case comes first because the last branch dereferences file_crc.
    if (!header.file_crc) {
      add_check(checks, skipped_check("file", "file CRC"));
    } else if (header.file_crc_ok()) {
      add_check(checks, passed_check("file", "file CRC"));
    } else {
      add_check(checks, failed_check("file", "file CRC", Failure::kFileCrc,
                                     "stored " + hex32(header.fhead[3]) + ", computed " +
                                         hex32(*header.file_crc)));
    }

    // Made an array up front, so a container with no located block gets [] and not null.
    nlohmann::json blocks = nlohmann::json::array();
    std::vector<BlockResult> results;
    results.reserve(reader.located());
    TokenStore tokens;
    for (size_t i = 0; i < reader.located(); ++i) {
      BlockResult result = reader.scan_next(tokens);
      // Every result stays in memory until the second pass is over, and nothing below reads the
      // code lists, so they are dropped here. The longest code lengths are fields of their own and
      // survive.
      result.scan.literal_codes.clear();
      result.scan.dist_codes.clear();
      results.push_back(std::move(result));
    }
    // Comes after the last scan_next and before the second pass, which asks for checkpoint CRCs,
    // the decoded size and the last token failure.
    reader.finish();

    for (const BlockResult& result : results) {
      const BlockScan& scan = result.scan;
      const std::string place = "block " + std::to_string(result.index);
      block_checks(checks, result);
      // Checkpoint: the decoder's rule, once the data are rebuilt.
      const std::optional<uint32_t> crc = reader.checkpoint_crc(result.index);
      // The first test that holds gives the block its single checkpoint line. The end is compared
      // with decoded_size() only once the data are rebuilt: with 1000 bytes, an end of 1200 fails
      // here without any CRC being compared. If the data are not rebuilt, the outcome rests on
      // whether a CRC could be computed.
      if (reader.end_offsets_decrease_at(result.index)) {
        add_check(checks, failed_check(place, "checkpoint", Failure::kCheckpointsDecrease,
                                       "end " + std::to_string(result.checkpoint.end)));
      } else if (reader.rebuilt() && result.checkpoint.end > reader.decoded_size()) {
        add_check(checks, failed_check(place, "checkpoint", Failure::kCheckpointBeyondEnd,
                                       "end " + std::to_string(result.checkpoint.end) + ", data " +
                                           std::to_string(reader.decoded_size()) + " bytes"));
      } else if (!crc) {
        add_check(checks, skipped_check(place, "checkpoint"));
      } else if (*crc == result.checkpoint.crc) {
        add_check(checks, passed_check(place, "checkpoint"));
      } else {
        // A mismatch in block 0 has a failure code of its own; later blocks share another.
        add_check(
            checks,
            failed_check(place, "checkpoint",
                         result.index == 0 ? Failure::kFirstCheckpointCrc : Failure::kCheckpointCrc,
                         "end " + std::to_string(result.checkpoint.end) + ", stored " +
                             hex32(result.checkpoint.crc) + ", computed " + hex32(*crc)));
      }

      nlohmann::json b = nlohmann::json::object();
      b["index"] = result.index;
      b["offset"] = result.offset;
      b["length"] = scan.block_size;
      // The field holds the length minus one, so a stored 0 means 1 byte. Widening before the
      // addition keeps 0xFFFFFFFF from wrapping to 0; it gives 4294967296.
      b["payload_length"] = uint64_t{scan.chead[0]} + 1;
      b["budget_field"] =
          scan.header_fits ? nlohmann::json(scan.budget_field) : nlohmann::json(nullptr);
      // Also stored minus one: a field of 3 means four times kBlockUnit. A field outside the
      // allowed range is still converted here; only the budget check tells that it is wrong.
      b["budget"] = scan.header_fits
                        ? nlohmann::json((uint64_t{scan.budget_field} + 1) * kBlockUnit)
                        : nlohmann::json(nullptr);
      // A payload that failed partway still shows the symbols counted up to the failure; null
      // means it was not decoded at all.
      b["symbols"] = scan.decoded ? nlohmann::json(scan.payload.symbols) : nlohmann::json(nullptr);
      nlohmann::json checkpoint = nlohmann::json::object();
      checkpoint["end"] = result.checkpoint.end;
      checkpoint["stored"] = result.checkpoint.crc;
      checkpoint["computed"] = crc ? nlohmann::json(*crc) : nlohmann::json(nullptr);
      b["checkpoint"] = checkpoint;
      // Without a block header the stored half is a filler 0; the null computed half marks the
      // pair as unknown.
      b["crc8"] = scan.header_fits ? pair_of(scan.crc8_stored, scan.crc8_computed)
                                   : pair_of(0, std::nullopt);
      b["payload_crc"] =
          pair_of(scan.chead[1],
                  scan.extent_fits ? std::optional<uint64_t>(scan.payload_crc) : std::nullopt);
      b["longest_literal_code"] = scan.longest_literal;
      b["longest_distance_code"] = scan.longest_distance;
      blocks.push_back(std::move(b));
    }
    doc["blocks"] = std::move(blocks);

    // Blocks located before the stop keep their entries above. Where the blocks end is compared
    // with the total size only when nothing stopped the reader, so a framing failure is not
    // reported a second time as an early end.
    if (const auto& stop = reader.stop()) {
      add_check(checks, failed_check("block " + std::to_string(stop->block), "framing",
                                     stop->failure, "at offset " + std::to_string(stop->offset)));
      doc["stopped"] = {{"block", stop->block}, {"offset", stop->offset}, {"words", stop->words}};
    } else {
      doc["stopped"] = nullptr;
      if (reader.end_offset() == header.fhead[2]) {
        add_check(checks, passed_check("file", "blocks end"));
      } else {
        add_check(checks, failed_check("file", "blocks end", Failure::kBlocksEndEarly,
                                       "blocks end at " + std::to_string(reader.end_offset()) +
                                           ", total size " + std::to_string(header.fhead[2])));
      }
    }
    // A failure that belongs to the file and not to one block. It has no passed or skipped
    // counterpart, so the line appears only on failure.
    if (reader.final_lz77_failure()) {
      add_check(checks, failed_check("file", "tokens", reader.final_lz77_failure()->id()));
    }
    // Without complete data there is no size to compare, so the origin size check is skipped, not
    // failed.
    if (!reader.rebuilt()) {
      add_check(checks, skipped_check("file", "origin size"));
      doc["decoded_size"] = nullptr;
    } else {
      doc["decoded_size"] = reader.decoded_size();
      if (reader.decoded_size() == header.fhead[1]) {
        add_check(checks, passed_check("file", "origin size"));
      } else {
        add_check(checks, failed_check("file", "origin size", Failure::kOriginSize,
                                       "origin size " + std::to_string(header.fhead[1]) +
                                           ", decoded " + std::to_string(reader.decoded_size())));
      }
    }
    // The key exists only when there are notes; readers must ask for it with contains, as
    // print_container does.
    const std::string notes = reader.notes();
    if (!notes.empty()) doc["notes"] = notes;
  }
  // Counted before the list is moved into the document. Only failed lines clear "ok"; skipped ones
  // do not.
  doc["failed"] = count_results(checks, "failed");
  doc["ok"] = doc["failed"] == 0;
  doc["checks"] = std::move(checks);
  return doc;
}

}  // namespace vrel::inspect
