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
#include <stdexcept>

#include "common/check.h"
#include "common/format.h"
#include "huffman/huffman.h"
#include "optimizers/dist_code.h"
#include "optimizers/huffman_table.h"
#include "vrel/bit_string.h"
#include "vrel/bit_writer.h"
#include "vrel/block_codec.h"
#include "vrel/block_layout.h"
#include "vrel/byte_order.h"
#include "vrel/crc.h"
#include "vrel/flat_codes.h"
#include "vrel/print_index.h"

namespace vrel {

namespace {

// Tokens coded between two checks of the room left in the output: a token
// takes at most 4 bytes (a literal code is at most 32 bits, a match at most
// 22 + 15 + 10 bits for its two tokens) unless a code is long.
constexpr size_t kChunkTokens = 4096;
constexpr size_t kMaxBytesPerToken = 4;

[[noreturn]] void no_code() { throw LookupFailure(Failure::kEncodeNoCode); }

// A code of more than 32 characters, one bit at a time.
inline void put_long_code(BitWriter& writer, const FlatCode& code) {
  for (char c : *code.text) {
    writer.reserve(1);
    writer.put(c != '0', 1);
  }
  writer.reserve(kChunkTokens * kMaxBytesPerToken);  // the room of the current chunk again
}

inline void put_code(BitWriter& writer, const FlatCode& code) {
  if (code.length == kLongCode) [[unlikely]] {
    put_long_code(writer, code);
  } else {
    writer.put(code.value, code.length);
  }
}

// The header bits: 128 bits for chead, then both table indexes.
std::string header_bits(const HuffmanInfo& huffman_info) {
  std::string bit_str(kCheadBits, '0');
  bit_str += HuffmanIndex(huffman_info.literal_codes, kLiteralAlphabet, kLiteralCodeBit,
                          kLiteralMaxCodeBit);
  bit_str += HuffmanIndex(huffman_info.dist_codes, kDistAlphabet, kDistCodeBit, kDistMaxCodeBit);
  VREL_CHECK(bit_str.size() == kHeaderBits, kEncodeHeaderSize);
  return bit_str;
}

// Codes the tokens into the payload after the header bytes of block, padded
// to a whole 64-bit word; returns the symbol count.
uint64_t code_payload(std::string& block, std::string_view istr, const FlatCodes& codes,
                      size_t size_hint) {
  BitWriter writer(block, kPayloadOffset);
  // With the room of one chunk on top, the reservations before each chunk
  // never grow (and copy) a payload of the hinted size.
  writer.reserve(size_hint + kChunkTokens * kMaxBytesPerToken);
  const unsigned char* str = bytes_of(istr.data());
  const size_t tokens = istr.size() / 2;
  uint64_t token_cnt = 0;
  size_t chunk_end = 0;
  for (size_t i = 0; i < tokens; ++i) {
    if (i >= chunk_end) {
      writer.reserve(kChunkTokens * kMaxBytesPerToken);
      chunk_end = i + kChunkTokens;
    }
    const uint16_t token = load_le16(str + 2 * i);
    VREL_CHECK(token < kSymbolLimit, kEncodeSymbolRange);
    const FlatCode& literal = codes.literal[token];
    if (!literal.present) no_code();
    ++token_cnt;
    if (token < kFirstLengthToken) {
      // A literal followed by another: both codes in one put when they fit
      // (a long code never does). A second literal without a code fails here
      // as it would on its own turn.
      if (i + 1 < tokens) {
        const uint16_t next = load_le16(str + 2 * (i + 1));
        if (next < kFirstLengthToken) {
          const FlatCode& second = codes.literal[next];
          if (!second.present) no_code();
          const unsigned total = literal.length + second.length;
          if (total <= BitWriter::kMaxPut) {
            writer.put(uint64_t{literal.value} << second.length | second.value, total);
            ++i;
            ++token_cnt;
            continue;
          }
        }
      }
      put_code(writer, literal);
      continue;
    }
    VREL_CHECK(++i < tokens, kEncodeNoDistance);
    const uint16_t distance = load_le16(str + 2 * i);
    VREL_CHECK(distance != 0 && distance <= kEndMarkerDistance, kEncodeDistanceRange);
    const unsigned extra_bits = kDistTables.extra_bits[distance];
    const uint16_t extra_value = kDistTables.extra_value[distance];
    const FlatCode& dist = codes.dist[kDistTables.code[distance]];
    if (!dist.present) no_code();
    const unsigned total = literal.length + dist.length + extra_bits;
    if (total <= BitWriter::kMaxPut) {  // long codes have length kLongCode and never get here
      writer.put(
          ((uint64_t{literal.value} << dist.length | dist.value) << extra_bits) | extra_value,
          total);
    } else {
      put_code(writer, literal);
      put_code(writer, dist);
      writer.reserve(kMaxBytesPerToken);
      writer.put(extra_value, extra_bits);
    }
    if (distance == kEndMarkerDistance) break;
  }
  writer.finish();
  return token_cnt;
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

  info["block_size"] = static_cast<uint64_t>(size);
  info["block_token"] = token_cnt;
  info["dist_info"] = print_index(std::string_view(bit_str).substr(kDistIndexBit), kDistAlphabet,
                                  kDistCodeBit, kDistMaxCodeBit);
  info["literal_info"] = print_index(std::string_view(bit_str).substr(kLiteralIndexBit),
                                     kLiteralAlphabet, kLiteralCodeBit, kLiteralMaxCodeBit);
  return block;
}

}  // namespace vrel
