// Helpers of the codec and container tests: token streams built by hand or
// by the LZ77 compressor, plain bitwise CRCs, the literal tree-walk decoder
// used as the oracle of the table-driven one, and byte-level block access.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vrel_test {

// Token streams as bytes (16-bit little-endian tokens).
class Tokens {
 public:
  Tokens& literal(uint16_t byte);
  Tokens& match(uint16_t length, uint16_t distance);  // length 3..258
  Tokens& end_marker();
  Tokens& raw(uint16_t token);
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

std::vector<uint16_t> token_values(std::string_view bytes);

// Compressible generated data of about size bytes (words, runs and noise).
std::string generated_data(size_t size, uint32_t seed);
// The LZ77 token stream of data (vrel::compress with the system's parameters).
std::string lz77_tokens(std::string_view data);
// A synthetic token stream of `items` items (literals and matches with
// distances over the whole range) closed by the end marker; it need not
// decompress meaningfully but is a valid stream.
std::string synthetic_tokens(size_t items, uint32_t seed);

// Bitwise reference CRCs, straight from their parameters.
uint8_t reference_crc8(std::string_view bytes);
uint32_t reference_crc32_mpeg2(std::string_view bytes, uint32_t seed = 0xFFFFFFFFu);

// Little-endian word access and CRC repair of coded blocks.
uint32_t word_at(std::string_view bytes, size_t offset);
void set_word(std::string& bytes, size_t offset, uint32_t value);
// Recomputes byte 735 (CRC-8) and chead[1] of the block at offset.
void refresh_block_crcs(std::string& file, size_t offset);
// Recomputes the file CRC of a container from its total size field.
void refresh_file_crc(std::string& file);

// The block decoder exactly as the format describes it: both CRC checks, the
// trees from HuffmanTree, DistanceTree, the budget and a bit-by-bit walk.
struct OracleBlock {
  std::string tokens;
  uint64_t block_token = 0;
};
OracleBlock oracle_block_decode(std::string_view block);

// The condition text of the check that statement fails, or nullopt.
template <typename F>
std::optional<std::string> failed_condition(F&& statement);

}  // namespace vrel_test

#include "common/check.h"

namespace vrel_test {
template <typename F>
std::optional<std::string> failed_condition(F&& statement) {
  try {
    statement();
  } catch (const vrel::CheckFailure& failure) {
    return failure.condition();
  }
  return std::nullopt;
}
}  // namespace vrel_test
