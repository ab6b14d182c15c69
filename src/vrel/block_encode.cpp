// BlockEncode: one block of tokens becomes a 736-byte header and its payload.
//
// The header carries both table indexes (HuffmanIndex of the block's code
// maps), the budget field (symbol count - 1) / 4096 and a CRC-8; the payload
// holds, in token order, the literal/length code of each literal or length
// token and, after a length token, the code of its distance code and the
// distance's extra bits, padded with zero bits to a whole 64-bit word. The
// walk stops after the end marker (distance 4096). Codes come from flat
// tables derived once per block; a symbol without a code fails as a map
// lookup would (LookupFailure, a std::out_of_range). The payload goes to the
// fast coder (payload_fast.cpp) and, where it declines, to the plain one
// here, which reports the fault.
#include <algorithm>
#include <stdexcept>

#include "common/check.h"
#include "common/format.h"
#include "huffman/huffman.h"
#include "lz77/token_walk.h"
#include "optimizers/dist_code.h"
#include "optimizers/huffman_table.h"
#include "vrel/bit_string.h"
#include "vrel/bit_writer.h"
#include "vrel/block_codec.h"
#include "vrel/block_layout.h"
#include "vrel/byte_order.h"
#include "vrel/crc.h"
#include "vrel/flat_codes.h"
#include "vrel/payload_coder.h"
#include "vrel/print_index.h"

namespace vrel {

namespace {

[[noreturn]] void no_code() { throw LookupFailure(Failure::kEncodeNoCode); }

// A code of more than 32 characters, one bit at a time.
inline void put_long_code(BitWriter& writer, const FlatCode& code) {
  for (char c : *code.text) {
    writer.reserve(1);
    writer.put(c != '0', 1);
  }
  writer.reserve(kChunkBytes);  // the room of the current chunk again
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

// The coding visitor of the token walk (lz77/token_walk.h): appends the
// codes of every item to the payload and counts the items; it stops right
// after the end marker, or at a symbol of 512 or more, a distance outside
// 1..4096 or a symbol without a code (fault says which). It walks item by
// item: a literal followed by another goes with it, both codes in one put when
// they fit (a long code never does), and the second is then passed over
// (paired). A second literal without a code fails there, as it would on its
// own turn.
struct PayloadCoder {
  enum Fault : uint8_t { kNone, kSymbol, kNoCode, kDistance };

  BitWriter writer;
  const FlatCodes& codes;
  const char* stream;
  size_t tokens;
  size_t chunk_end = 0;
  uint64_t token_cnt = 0;
  const FlatCode* length_code = nullptr;  // of the match being coded
  bool paired = false;
  Fault fault = kNone;

  bool group_room(size_t) const { return false; }
  void group(const char*) {}
  bool literals(const char*, uint32_t, uint32_t) { return true; }
  bool more(size_t at) {
    if (at >= chunk_end) {
      writer.reserve(kChunkBytes);
      chunk_end = at + kChunkTokens;
    }
    return true;
  }
  bool literal(size_t at, uint16_t token) {
    if (paired) {
      paired = false;
      return true;
    }
    const FlatCode& code = codes.literal[token];
    if (!code.present) return no_code();
    ++token_cnt;
    if (at + 1 < tokens) {
      const uint16_t next = lz77_detail::load_token(stream, at + 1);
      if (next < kFirstLengthToken) {
        const FlatCode& second = codes.literal[next];
        if (!second.present) return no_code();
        const unsigned total = code.length + second.length;
        if (total <= BitWriter::kMaxPut) {
          writer.put(uint64_t{code.value} << second.length | second.value, total);
          ++token_cnt;
          paired = true;
          return true;
        }
      }
    }
    put_code(writer, code);
    return true;
  }
  bool length(size_t, uint16_t token) {
    if (token >= kSymbolLimit) {
      fault = kSymbol;
      return false;
    }
    length_code = &codes.literal[token];
    if (!length_code->present) return no_code();
    return true;
  }
  bool match(size_t, uint16_t, uint16_t distance) {
    if (distance == 0 || distance > kEndMarkerDistance) {
      fault = kDistance;
      return false;
    }
    const FlatCode& literal = *length_code;
    const unsigned extra_bits = kDistTables.extra_bits[distance];
    const uint16_t extra_value = kDistTables.extra_value[distance];
    const FlatCode& dist = codes.dist[kDistTables.code[distance]];
    if (!dist.present) return no_code();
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
    ++token_cnt;
    return distance != kEndMarkerDistance;
  }

 private:
  bool no_code() {
    fault = kNoCode;
    return false;
  }
};

}  // namespace

// The plain coder (payload_coder.h): item by item, each code checked as it
// is met.
uint64_t code_payload(std::string& block, std::string_view istr, const FlatCodes& codes,
                      size_t size_hint) {
  PayloadCoder coder{BitWriter(block, kPayloadOffset), codes, istr.data(), istr.size() / 2};
  // With the room of one chunk on top, the reservations before each chunk
  // never grow (and copy) a payload of the hinted size.
  coder.writer.reserve(size_hint + kChunkBytes);
  const WalkStop stop = walk_tokens(istr.data(), 0, istr.size() / 2, coder);
  VREL_CHECK(coder.fault != coder.kSymbol, kEncodeSymbolRange);
  if (coder.fault == coder.kNoCode) no_code();
  VREL_CHECK(stop.end != WalkEnd::kNoDistance, kEncodeNoDistance);
  VREL_CHECK(coder.fault != coder.kDistance, kEncodeDistanceRange);
  coder.writer.finish();
  return coder.token_cnt;
}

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
  const uint64_t token_cnt = code_block_payload(block, istr, codes, size_hint);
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
