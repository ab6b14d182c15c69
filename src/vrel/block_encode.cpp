// BlockEncode: one block of tokens becomes a 736-byte header and its payload.
//
// The header carries both table indexes (HuffmanIndex of the block's code
// maps), the budget field (symbol count - 1) / 4096 and a CRC-8; the payload
// holds, in token order, the literal/length code of each literal or length
// token and, after a length token, the code of its distance code and the
// distance's extra bits, padded with zero bits to a whole 64-bit word. The
// walk stops after the end marker (distance 4096). Codes come from flat
// tables derived once per block; a symbol without a code fails as a map
// lookup would (LookupFailure, a std::out_of_range).
#include <algorithm>

#include "common/check.h"
#include "common/format.h"
#include "huffman/huffman.h"
#include "optimizers/huffman_table.h"
#include "vrel/bit_string.h"
#include "vrel/block_codec.h"
#include "vrel/block_layout.h"
#include "vrel/byte_order.h"
#include "vrel/crc.h"
#include "vrel/flat_codes.h"
#include "vrel/payload_coder.h"
#include "vrel/print_index.h"

namespace vrel {

namespace {

// The header bits: 128 bits for chead, then both table indexes.
std::string header_bits(const HuffmanInfo& huffman_info) {
  std::string bit_str(kCheadBits, '0');
  bit_str += HuffmanIndex(huffman_info.literal_codes, kLiteralAlphabet, kLiteralCodeBit,
                          kLiteralMaxCodeBit);
  bit_str += HuffmanIndex(huffman_info.dist_codes, kDistAlphabet, kDistCodeBit, kDistMaxCodeBit);
  VREL_CHECK(bit_str.size() == kHeaderBits, kEncodeHeaderSize);
  return bit_str;
}

}  // namespace

std::string BlockEncode(nlohmann::json& info, std::string_view istr,
                        const HuffmanInfo& huffman_info) {
  VREL_CHECK(istr.length() % 2 == 0, kEncodeOddLength);
  std::string bit_str = header_bits(huffman_info);

  const FlatCodes codes = flatten_codes(huffman_info.literal_codes, huffman_info.dist_codes);
  std::string block(kPayloadOffset, '\0');
  // payload_size is the exact size for statistics of these very tokens; the
  // hint never exceeds what the tokens can take.
  const size_t size_hint =
      std::min<size_t>(huffman_info.payload_size, istr.size() / 2 * kMaxBytesPerToken);
  const uint64_t token_cnt = code_payload(block, istr, codes, size_hint);
  const size_t size = block.size();
  VREL_CHECK(token_cnt <= kMaxBlockSymbols && token_cnt > 0, kEncodeBlockSymbols);

  const uint64_t budget = (token_cnt - 1) / kBlockUnit;
  for (size_t k = 0; k < kBudgetBits; ++k) {
    bit_str[kBudgetBit + k] = (budget >> (kBudgetBits - 1 - k)) & 1 ? '1' : '0';
  }
  unsigned char* bytes = bytes_of(block.data());
  pack_bits(bit_str, bytes);
  bytes[kHeaderCrcByte] = crc8(bytes + kHeaderCrcFirstByte, kHeaderCrcCoveredBytes);
  store_le32(bytes + kCheadLengthOffset, static_cast<uint32_t>(size - kBlockOverhead));
  store_le32(bytes + kCheadPayloadCrcOffset,
             crc32_mpeg2(bytes + kPayloadOffset, size - kPayloadOffset));

  // The record is made an object whole before its fields are added, and a
  // field's slot before its value, so that a failure to allocate leaves
  // values that can be destroyed without allocating (see json_teardown.h).
  if (!info.is_object()) info = nlohmann::json::object();
  info["block_size"] = static_cast<uint64_t>(size);
  info["block_token"] = token_cnt;
  nlohmann::json& dist_info = info["dist_info"];
  dist_info = print_index(std::string_view(bit_str).substr(kDistIndexBit), kDistAlphabet,
                          kDistCodeBit, kDistMaxCodeBit);
  nlohmann::json& literal_info = info["literal_info"];
  literal_info = print_index(std::string_view(bit_str).substr(kLiteralIndexBit), kLiteralAlphabet,
                             kLiteralCodeBit, kLiteralMaxCodeBit);
  return block;
}

}  // namespace vrel
