// Every check of one coded block, each with its result, for tools that
// explain a damaged block instead of stopping at its first fault.
//
// The checks are those of the block decoder, on the same functions: the view
// holds the 736-byte header and the block's extent (chead[0] + 737 bytes);
// the payload CRC-32/MPEG-2 equals chead[1]; the CRC-8 of bytes 16-735 is 0;
// both table indexes give decoding trees (HuffmanTree) whose distance leaves
// are codes below 24; the budget field is at most 511; the payload decodes
// within the budget. A check whose
// input is missing (a payload beyond the view) is not run; the tables and the
// payload are still read when a CRC fails, so the scan tells a damaged CRC
// field from damaged data.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "common/check.h"
#include "common/format.h"
#include "huffman/huffman.h"
#include "vrel/payload_decoder.h"

namespace vrel {

struct BlockScan {
  uint32_t chead[4] = {0, 0, 0, 0};
  uint64_t block_size = 0;    // chead[0] + 737
  bool header_fits = false;   // the view holds the 736-byte header
  bool extent_fits = false;   // ... and the whole block
  uint32_t payload_crc = 0;   // computed over the payload (when extent_fits)
  uint8_t crc8_stored = 0;    // byte 735
  uint8_t crc8_computed = 0;  // CRC-8 of bytes 16-734 (the value byte 735 should hold)
  uint32_t budget_field = 0;
  // The first failed check of the two trees, when the header fits.
  std::optional<CheckFailure> tables_failure;
  // The codes of both tables (when they could be read).
  CodeMap literal_codes;
  CodeMap dist_codes;
  size_t longest_literal = 0;
  size_t longest_distance = 0;
  // Set when the payload was decoded (the extent fits, the trees were built
  // and the budget field is in range); a failure in it is payload.failure.
  bool decoded = false;
  PayloadOutcome payload;

  bool payload_crc_ok() const { return extent_fits && payload_crc == chead[1]; }
  bool header_crc_ok() const { return header_fits && crc8_stored == crc8_computed; }
  bool tables_ok() const { return header_fits && !tables_failure; }
  bool budget_ok() const { return header_fits && budget_field < kMaxBlockUnits; }
  bool payload_ok() const { return decoded && !payload.failure; }
  bool ok() const {
    return payload_crc_ok() && header_crc_ok() && tables_ok() && budget_ok() && payload_ok();
  }
};

// Scans the block at the start of istr (a view shorter than the 16 chead
// bytes gives a scan with nothing read),
// appending the tokens of the symbols it decodes whole to tokens.
BlockScan scan_block(std::string_view istr, TokenStore& tokens);

}  // namespace vrel
