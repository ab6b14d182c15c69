// Blocks and containers built piece by piece (block_builder.h).
#include "inspect/vectors/block_builder.h"

#include <sstream>
#include <stdexcept>

#include "common/check.h"
#include "common/format.h"
#include "lz77/lz77.h"
#include "optimizers/dist_code.h"
#include "optimizers/huffman_table.h"
#include "vrel/bit_string.h"
#include "vrel/block_codec.h"
#include "vrel/block_layout.h"
#include "vrel/byte_order.h"
#include "vrel/crc.h"
#include "vrel/vrel.h"

namespace vrel::inspect::vectors {

// Low byte first, so 259 (0x0103) is stored as 03 01. It does not count a symbol: literal and
// match do that themselves, a match once for its two tokens.
void Tokens::raw(uint16_t token) {
  bytes_.push_back(static_cast<char>(token & 0xFF));
  bytes_.push_back(static_cast<char>(token >> 8));
}

void Tokens::literal(uint8_t byte) {
  raw(byte);
  ++symbols_;
}

void Tokens::match(unsigned length, unsigned distance) {
  raw(static_cast<uint16_t>(length + kLengthTokenBias));
  raw(static_cast<uint16_t>(distance));
  ++symbols_;
}

// next is the value after the last code, at the last length. For lengths 1, 2, 2 the codes come
// out as 0, then 1 << 1 = 2 (binary 10), then 3 (binary 11); a fourth symbol of length 2 would get
// 4, which needs three bits, and throws.
CodeMap canonical_codes(const std::vector<std::pair<uint16_t, unsigned>>& in_order) {
  CodeMap codes;
  uint64_t next = 0;
  unsigned prev = 0;
  for (const auto& [symbol, length] : in_order) {
    // Lengths that never decrease keep the shift count below from wrapping, and the limit of 32
    // lets each code fit the uint32_t cast.
    if (length < prev || length == 0 || length > 32) throw std::logic_error("lengths decrease");
    const uint64_t code = next << (length - prev);
    if (code >> length != 0) throw std::logic_error("no room for the code");
    codes[symbol] = code_string(static_cast<uint32_t>(code), length);
    next = code + 1;
    prev = length;
  }
  return codes;
}

// Each symbol's code is its own number in length bits, so canonical_codes throws when symbols
// exceeds 2^length: 24 symbols need at least length 5.
CodeMap flat_code(unsigned symbols, unsigned length) {
  std::vector<std::pair<uint16_t, unsigned>> order;
  for (unsigned s = 0; s < symbols; ++s) order.emplace_back(static_cast<uint16_t>(s), length);
  return canonical_codes(order);
}

std::string payload_bits(std::string_view tokens, const CodeMap& literal, const CodeMap& dist) {
  std::string bits;
  const auto* p = bytes_of(tokens.data());
  for (size_t i = 0; i + 1 < tokens.size(); i += 2) {
    const uint16_t token = load_le16(p + i);
    bits += literal.at(token);
    if (token < kFirstLengthToken) continue;
    i += 2;
    const DistCode code(load_le16(p + i));
    bits += dist.at(code.code);
    bits += code.extra;
  }
  return bits;
}

std::string code_block(std::string_view tokens, const CodeMap& literal, const CodeMap& dist) {
  HuffmanInfo info;
  info.literal_codes = literal;
  info.dist_codes = dist;
  nlohmann::json record;
  return BlockEncode(record, tokens, info);
}

void set_payload(std::string& block, std::string_view bits) {
  std::string padded(bits);
  // Rounds up to whole words: 65 bits grow to 128, which makes 16 bytes and a length field of 15.
  padded.resize((padded.size() + kPayloadWordBits - 1) / kPayloadWordBits * kPayloadWordBits, '0');
  // The length field holds the size less 1, so an empty payload could not be expressed; one word
  // of zeros takes its place.
  if (padded.empty()) padded.assign(kPayloadWordBits, '0');
  std::string payload(padded.size() / kBitsPerByte, '\0');
  pack_bits(padded, bytes_of(payload.data()));
  block.resize(kPayloadOffset);
  block += payload;
  // This field and the CRC after it lie in chead, outside the bytes the header CRC covers, so no
  // reseal_header is needed.
  set_word(block, kCheadLengthOffset, static_cast<uint32_t>(payload.size() - 1));
  set_word(block, kCheadPayloadCrcOffset, crc32_mpeg2(bytes_of(payload.data()), payload.size()));
}

void reseal_header(std::string& block) {
  unsigned char* bytes = bytes_of(block.data());
  bytes[kHeaderCrcByte] = crc8(bytes + kHeaderCrcFirstByte, kHeaderCrcCoveredBytes);
}

// High byte first, unlike the little-endian words of set_word. The field lies under the header
// CRC, hence the reseal.
void set_budget_field(std::string& block, uint16_t field) {
  block[kBudgetByte] = static_cast<char>(field >> 8);
  block[kBudgetByte + 1] = static_cast<char>(field & 0xFF);
  reseal_header(block);
}

uint32_t word_at(const std::string& bytes, size_t offset) {
  return load_le32(bytes_of(bytes.data()) + offset);
}

void set_word(std::string& bytes, size_t offset, uint32_t value) {
  store_le32(bytes_of(bytes.data()) + offset, value);
}

std::string assemble(const std::vector<BuiltBlock>& blocks, std::string_view origin) {
  std::string file(kFileHeaderSize, '\0');
  uint64_t covered = 0;
  for (const BuiltBlock& block : blocks) {
    std::string bytes = block.bytes;
    covered += block.origin_size;
    // A checkpoint covers whole units only: with 21 bytes so far and a unit of 8, end is 16 and
    // the stored word is 1.
    const uint64_t end = covered / kCheckpointUnit * kCheckpointUnit;
    if (end > origin.size()) throw std::logic_error("block beyond the data");
    set_word(bytes, kCheadCheckpointOffset, static_cast<uint32_t>(end / kCheckpointUnit - 1));
    set_word(bytes, kCheadCheckpointCrcOffset, crc32_mpeg2(bytes_of(origin.data()), end));
    file += bytes;
  }
  if (covered != origin.size()) throw std::logic_error("blocks do not cover the data");
  set_word(file, 0, kMagic | static_cast<uint32_t>(blocks.size()) << 16);
  set_word(file, 4, static_cast<uint32_t>(origin.size()));
  set_word(file, 8, static_cast<uint32_t>(file.size()));
  // Comes last, because the CRC's extent is taken from the total size word just written and the
  // blocks must be in place.
  reseal_file(file);
  return file;
}

void reseal_file(std::string& container) {
  const uint32_t total = word_at(container, 8);
  set_word(container, 12,
           crc32_mpeg2(bytes_of(container.data()) + kFileHeaderSize, total - kFileHeaderSize));
}

std::vector<size_t> block_offsets(const std::string& container) {
  std::vector<size_t> offsets;
  size_t offset = kFileHeaderSize;
  const uint32_t count = word_at(container, 0) >> 16;
  for (uint32_t i = 0; i < count; ++i) {
    offsets.push_back(offset);
    // The length field is the payload size less 1, so kBlockOverhead has to supply that byte
    // besides the header.
    offset += word_at(container, offset + kCheadLengthOffset) + kBlockOverhead;
  }
  return offsets;
}

std::string report_text(const nlohmann::json& report) {
  return report.dump(4, ' ', false, nlohmann::json::error_handler_t::strict);
}

// Only a CheckFailure becomes a result; other exceptions pass through. Fields are filled as each
// step succeeds, so a check that fails in decompression leaves tokens and report set and data
// empty.
Decoded decode_like_command(std::string_view container) {
  Decoded result;
  try {
    std::ostringstream tokens;
    const nlohmann::json report = VrelDecode(tokens, container);
    result.tokens = std::move(tokens).str();
    result.report = report_text(report);
    result.data = decompress_to_string(result.tokens, kMaxOffset);
  } catch (const CheckFailure& failure) {
    result.failure = failure.id();
    result.message = failure.what();
  }
  return result;
}

}  // namespace vrel::inspect::vectors
