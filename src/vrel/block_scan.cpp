// scan_block: the block decoder's checks, each run and its result kept.
#include "vrel/block_scan.h"

#include <algorithm>

#include "common/format.h"
#include "huffman/huffman.h"
#include "vrel/bit_string.h"
#include "vrel/block_layout.h"
#include "vrel/byte_order.h"
#include "vrel/crc.h"
#include "vrel/decode_tables.h"

namespace vrel {

namespace {
constexpr size_t kDistIndexChar = kDistIndexBit - kCheadBits;  // 5312
constexpr size_t kBudgetChar = kBudgetBit - kCheadBits;        // 5616

// Length in bits of the longest code, one character per bit; 0 for an empty map.
size_t longest(const CodeMap& codes) {
  size_t most = 0;
  for (const auto& [symbol, code] : codes) most = std::max(most, code.size());
  return most;
}
}  // namespace

// Stops early only where later steps would lack bytes or tables. The CRCs are stored without being
// compared here, so a mismatch alone does not end the scan at that point.
BlockScan scan_block(std::string_view istr, TokenStore& tokens) {
  BlockScan scan;
  const unsigned char* block = bytes_of(istr.data());
  if (istr.size() < kCheadBytes) return scan;  // not even chead: nothing to check
  for (size_t k = 0; k < 4; ++k) scan.chead[k] = load_le32(block + 4 * k);
  // Added in 64 bits, so a length word of 0xFFFFFFFF gives 4294968032 rather than wrapping to a
  // small size that would seem to fit.
  scan.block_size = uint64_t{scan.chead[0]} + kBlockOverhead;
  scan.header_fits = istr.size() >= kBlockHeaderSize;
  scan.extent_fits = scan.header_fits && istr.size() >= scan.block_size;
  // The CRC reads chead[0] + 1 payload bytes, which are known to be in the view only when the
  // extent fits.
  if (scan.extent_fits) {
    scan.payload_crc = crc32_mpeg2(block + kPayloadOffset, size_t{scan.chead[0]} + 1);
  }
  if (!scan.header_fits) return scan;
  scan.crc8_stored = block[kHeaderCrcByte];
  // Covers 719 bytes, leaving out the stored CRC byte, so that the result can be set beside
  // crc8_stored.
  scan.crc8_computed = crc8(block + kHeaderCrcFirstByte, kHeaderCrcCoveredBytes);

  const std::string bits = unpack_bits(block + kHeaderCrcFirstByte, kHeaderCheckBytes);
  const std::string_view view(bits);
  scan.budget_field = static_cast<uint32_t>(bits_value(view, kBudgetChar, kBudgetBits));
  BlockTables tables;
  try {
    // Stored before HuffmanTree checks the same bits, so the codes remain in the scan if that call
    // throws. A failure on the literal side skips the distance index altogether.
    scan.literal_codes = index_codes(view, kLiteralAlphabet, kLiteralCodeBit, kLiteralMaxCodeBit);
    IndexCodes literal =
        HuffmanTree(view, kLiteralAlphabet, kLiteralCodeBit, kLiteralMaxCodeBit, CodesOnly{});
    const std::string_view dist_view = view.substr(kDistIndexChar);
    scan.dist_codes = index_codes(dist_view, kDistAlphabet, kDistCodeBit, kDistMaxCodeBit);
    tables = block_tables(
        literal, HuffmanTree(dist_view, kDistAlphabet, kDistCodeBit, kDistMaxCodeBit, CodesOnly{}));
    check_distance_leaves(tables.dist);
  } catch (const CheckFailure& failure) {
    scan.tables_failure = failure;
  }
  scan.longest_literal = longest(scan.literal_codes);
  scan.longest_distance = longest(scan.dist_codes);
  // Decoding needs complete tables, the whole payload in the view and an accepted budget;
  // otherwise decoded is not set and tokens gets nothing.
  if (scan.tables_failure || !scan.extent_fits || !scan.budget_ok()) return scan;

  // A field of 2 allows 3 * 4096 = 12288 symbols.
  const uint32_t budget = (scan.budget_field + 1) * kBlockUnit;
  scan.payload = decode_payload_outcome(tokens, block + kPayloadOffset, size_t{scan.chead[0]} + 1,
                                        tables, budget);
  scan.decoded = true;
  return scan;
}

}  // namespace vrel
