// Building blocks and containers piece by piece, for vectors that vrel's
// encoder would never write: code tables chosen by hand, payloads written
// bit by bit, fields changed after the fact with the CRCs that cover them
// brought up to date.
//
// Facts relied on: a block is the 736-byte header (chead[0..3] little-endian:
// payload length - 1, payload CRC-32/MPEG-2, checkpoint word E/8 - 1, CRC of
// the uncompressed bytes [0, E); the table indexes; the budget field in bytes
// 718-719; the CRC-8 of bytes 16-734 in byte 735) and a payload padded to a
// multiple of 8 bytes. The file header is "VR", the block count (16 bits),
// the origin size, the total size and the CRC-32/MPEG-2 of [16, total size).
// A table index describes a canonical code: in table order, lengths never
// decrease and each code is the previous one plus 1, shifted left by the
// growth in length.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/failures.h"
#include "huffman/huffman.h"

namespace vrel::inspect::vectors {

// Token streams written token by token.
class Tokens {
 public:
  void literal(uint8_t byte);
  void match(unsigned length, unsigned distance);  // length 3..258
  void end_marker() { match(3, kEndMarkerDistance); }
  void raw(uint16_t token);
  const std::string& bytes() const { return bytes_; }
  size_t symbols() const { return symbols_; }

 private:
  std::string bytes_;
  size_t symbols_ = 0;
};

// The canonical code of (symbol, length) pairs given in code order; lengths
// must not decrease and must leave room for every code (else
// std::logic_error).
CodeMap canonical_codes(const std::vector<std::pair<uint16_t, unsigned>>& in_order);

// Every symbol of an alphabet with the same length (a flat code).
CodeMap flat_code(unsigned symbols, unsigned length);

// The payload bits of every item of tokens (the end marker does not stop it).
std::string payload_bits(std::string_view tokens, const CodeMap& literal, const CodeMap& dist);

// BlockEncode of tokens with the given codes (every token needs one).
std::string code_block(std::string_view tokens, const CodeMap& literal, const CodeMap& dist);
// Replaces the payload with bits, padded with '0' to whole 64-bit words, and
// updates the payload length and CRC.
void set_payload(std::string& block, std::string_view bits);
// Writes the CRC-8 of bytes 16-734 into byte 735.
void reseal_header(std::string& block);
void set_budget_field(std::string& block, uint16_t field);

struct BuiltBlock {
  std::string bytes;
  uint32_t origin_size = 0;  // uncompressed bytes of the block's items
};
// The container of blocks whose items decode to origin, with the checkpoint
// words, file header and file CRC as the container encoder writes them.
std::string assemble(const std::vector<BuiltBlock>& blocks, std::string_view origin);
// The file CRC over [16, total size) brought up to date.
void reseal_file(std::string& container);

uint32_t word_at(const std::string& bytes, size_t offset);
void set_word(std::string& bytes, size_t offset, uint32_t value);
// Offsets of the blocks of a well-framed container.
std::vector<size_t> block_offsets(const std::string& container);

// A container decoded as `vrel -d` decodes it, in memory.
struct Decoded {
  std::optional<Failure> failure;  // the failed check, if any
  std::string message;             // its message
  std::string tokens;
  std::string data;
  std::string report;  // the report's text
};
Decoded decode_like_command(std::string_view container);

// The report's text as vrel writes it.
std::string report_text(const nlohmann::json& report);

}  // namespace vrel::inspect::vectors
