// BlockDecode: verifies one coded block and turns its payload back into tokens.
//
// Order of the checks: the view must hold the 736-byte header and the whole
// block (chead[0] + 737 bytes); the payload CRC-32/MPEG-2 must equal
// chead[1]; the CRC-8 of bytes 16-735 must be 0; then the codes of the two
// table indexes are read (HuffmanTree's checks) and turned into decoding
// tables, the distance leaves must be codes below 24, and the payload is
// decoded within the budget (budget field + 1) * 4096 symbols, the field
// being at most 511. The record is built from the header bits.
#include "vrel/block_decode.h"

#include "common/check.h"
#include "common/format.h"
#include "huffman/huffman.h"
#include "vrel/bit_string.h"
#include "vrel/block_codec.h"
#include "vrel/block_layout.h"
#include "vrel/byte_order.h"
#include "vrel/crc.h"
#include "vrel/decode_tables.h"
#include "vrel/json_teardown.h"
#include "vrel/payload_decoder.h"
#include "vrel/print_index.h"

namespace vrel {

namespace {
// Offsets inside the unpacked bits of bytes 16-735 (character k = block bit 128 + k).
constexpr size_t kDistIndexChar = kDistIndexBit - kCheadBits;  // 5312
constexpr size_t kBudgetChar = kBudgetBit - kCheadBits;        // 5616
}  // namespace

nlohmann::json block_decode_append(TokenStore& tokens, std::string_view istr) {
  VREL_CHECK(istr.size() >= kBlockHeaderSize, kBlockShort);
  const unsigned char* block = bytes_of(istr.data());
  const uint32_t chead0 = load_le32(block + kCheadLengthOffset);
  const uint32_t chead1 = load_le32(block + kCheadPayloadCrcOffset);
  VREL_CHECK(istr.size() >= uint64_t{chead0} + kBlockOverhead, kPayloadShort);
  const size_t payload_bytes = size_t{chead0} + 1;
  VREL_CHECK(chead1 == crc32_mpeg2(block + kPayloadOffset, payload_bytes), kPayloadCrc);
  VREL_CHECK(crc8(block + kHeaderCrcFirstByte, kHeaderCheckBytes) == 0, kHeaderCrc);

  const std::string bits = unpack_bits(block + kHeaderCrcFirstByte, kHeaderCheckBytes);
  const std::string_view view(bits);
  const BlockTables tables = block_tables(
      HuffmanTree(view, kLiteralAlphabet, kLiteralCodeBit, kLiteralMaxCodeBit, CodesOnly{}),
      HuffmanTree(view.substr(kDistIndexChar), kDistAlphabet, kDistCodeBit, kDistMaxCodeBit,
                  CodesOnly{}));
  check_distance_leaves(tables.dist);
  const auto budget_field = static_cast<uint32_t>(bits_value(view, kBudgetChar, kBudgetBits));
  // The 16-bit field could announce 2^28 symbols; no block of the format holds
  // more than 512 units, so a larger budget is refused before any decoding.
  VREL_CHECK(budget_field < kMaxBlockUnits, kBudgetFieldRange);
  const uint32_t budget = (budget_field + 1) * kBlockUnit;

  nlohmann::json record = nlohmann::json::object();
  const auto release_record = release_on_unwind(record);
  record["block_size"] = static_cast<uint32_t>(chead0 + kBlockOverhead);
  // A field's slot is made before its value, so that a value is never
  // destroyed whole when making the slot fails (see json_teardown.h).
  nlohmann::json& dist_info = record["dist_info"];
  dist_info =
      print_index(view.substr(kDistIndexChar), kDistAlphabet, kDistCodeBit, kDistMaxCodeBit);
  nlohmann::json& literal_info = record["literal_info"];
  literal_info = print_index(view, kLiteralAlphabet, kLiteralCodeBit, kLiteralMaxCodeBit);
  record["block_token"] =
      decode_payload(tokens, block + kPayloadOffset, payload_bytes, tables, budget);
  return record;
}

nlohmann::json BlockDecode(std::ostream& out, std::string_view istr) {
  TokenStore tokens;
  nlohmann::json record = block_decode_append(tokens, istr);
  out.write(tokens.view().data(), static_cast<std::streamsize>(tokens.size()));
  return record;
}

}  // namespace vrel
