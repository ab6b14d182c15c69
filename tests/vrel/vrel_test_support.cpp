// Implementation of the codec test helpers; the oracle decoder follows the
// format's description step by step, one character per bit.
#include "vrel/vrel_test_support.h"

#include <random>
#include <sstream>

#include "common/format.h"
#include "huffman/huffman.h"
#include "lz77/lz77.h"
#include "vrel/block_codec.h"

namespace vrel_test {

// Appends the token low byte first, whatever the host's byte order, and checks nothing, so tests
// can also build invalid streams. Returning *this lets calls be chained.
Tokens& Tokens::raw(uint16_t token) {
  bytes_ += static_cast<char>(token & 0xFF);
  bytes_ += static_cast<char>(token >> 8);
  return *this;
}
Tokens& Tokens::literal(uint16_t byte) { return raw(byte); }
// The shift maps lengths 3..258 to tokens 256..511: length 3 gives 256 and length 258 gives 511.
// Length 3 thus shares its token with the end marker, and only the distance 4096 tells them apart.
Tokens& Tokens::match(uint16_t length, uint16_t distance) {
  return raw(static_cast<uint16_t>(length + 253)).raw(distance);
}
Tokens& Tokens::end_marker() { return raw(256).raw(4096); }

std::vector<uint16_t> token_values(std::string_view bytes) {
  std::vector<uint16_t> values;
  // Comparing i + 1 avoids an unsigned wrap on empty input and drops an odd last byte.
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    values.push_back(static_cast<uint16_t>(static_cast<unsigned char>(bytes[i]) |
                                           static_cast<unsigned char>(bytes[i + 1]) << 8));
  }
  return values;
}

std::string generated_data(size_t size, uint32_t seed) {
  static const char* const kWords[] = {"the ",    "block ", "codec ", "container ",  "of ",
                                       "tokens ", "and ",   "a ",     "checkpoint ", "\n"};
  std::mt19937 rng(seed);
  std::string data;
  while (data.size() < size) {
    // Picks 0..9 index the ten words; 14 and 15 add nothing until more than 5000 bytes exist, and
    // the loop simply draws again.
    const unsigned pick = rng() % 16;
    if (pick < 10) {
      data += kWords[pick];
    } else if (pick < 12) {
      data.append(rng() % 300, static_cast<char>('a' + rng() % 26));  // runs
    } else if (pick < 14) {
      for (int k = 0; k < 8; ++k) data += static_cast<char>(rng() & 0xFF);  // noise
    } else if (data.size() > 5000) {
      // Starts 1 to 5000 bytes before the end; the size test above keeps the subtraction from
      // wrapping.
      const size_t from = data.size() - 1 - rng() % 5000;  // distant repeats
      data += data.substr(from, rng() % 200);
    }
  }
  data.resize(size);
  return data;
}

std::string lz77_tokens(std::string_view data) {
  std::ostringstream out;
  vrel::compress(out, data, vrel::kMaxLength, vrel::kMaxOffset);
  return out.str();
}

std::string synthetic_tokens(size_t items, uint32_t seed) {
  std::mt19937 rng(seed);
  Tokens tokens;
  uint64_t produced = 0;
  for (size_t i = 0; i < items; ++i) {
    if (produced > 0 && rng() % 3 == 0) {
      // Distances never reach before the data produced so far.
      const uint32_t limit = static_cast<uint32_t>(std::min<uint64_t>(4095, produced));
      tokens.match(static_cast<uint16_t>(3 + rng() % 256),
                   static_cast<uint16_t>(1 + rng() % limit));
    } else {
      tokens.literal(static_cast<uint16_t>(rng() % 64 + (rng() % 8 == 0 ? 128 : 32)));
    }
  }
  tokens.end_marker();
  return tokens.bytes();
}

// With a zero start and no final xor, running it over data followed by its own CRC gives 0, which
// oracle_block_decode relies on. The single byte 0x01 gives 0x07.
uint8_t reference_crc8(std::string_view bytes) {
  uint8_t reg = 0;
  for (unsigned char byte : bytes) {
    reg ^= byte;
    for (int k = 0; k < 8; ++k)
      reg = static_cast<uint8_t>(reg & 0x80 ? (reg << 1) ^ 0x07 : reg << 1);
  }
  return reg;
}

// Takes the top bit first with no final xor, so a result can be passed as the seed to continue
// over further bytes.
uint32_t reference_crc32_mpeg2(std::string_view bytes, uint32_t seed) {
  uint32_t reg = seed;
  for (unsigned char byte : bytes) {
    reg ^= uint32_t{byte} << 24;
    for (int k = 0; k < 8; ++k) reg = reg & 0x80000000u ? (reg << 1) ^ 0x04C11DB7u : reg << 1;
  }
  return reg;
}

// Goes from the highest byte down: 01 02 00 00 reads as 0x0201, or 513. The caller must ensure
// that four bytes exist at offset.
uint32_t word_at(std::string_view bytes, size_t offset) {
  uint32_t value = 0;
  for (int k = 3; k >= 0; --k) value = value << 8 | static_cast<unsigned char>(bytes[offset + k]);
  return value;
}

void set_word(std::string& bytes, size_t offset, uint32_t value) {
  for (int k = 0; k < 4; ++k) bytes[offset + k] = static_cast<char>(value >> (8 * k));
}

// Word 0 holds the payload size minus one and lies outside both CRCs. The view stays valid because
// bytes are overwritten without resizing.
void refresh_block_crcs(std::string& file, size_t offset) {
  const std::string_view view(file);
  file[offset + 735] = static_cast<char>(reference_crc8(view.substr(offset + 16, 719)));
  const uint32_t payload = word_at(file, offset) + 1;
  set_word(file, offset + 4, reference_crc32_mpeg2(view.substr(offset + 736, payload)));
}

// Call it after refresh_block_crcs, since the CRC covers everything from byte 16 to the total
// size, block CRCs included.
void refresh_file_crc(std::string& file) {
  const uint32_t total = word_at(file, 8);
  set_word(file, 12, reference_crc32_mpeg2(std::string_view(file).substr(16, total - 16)));
}

OracleBlock oracle_block_decode(std::string_view istr) {
  const uint32_t chead0 = word_at(istr, 0);
  const uint32_t chead1 = word_at(istr, 4);
  VREL_CHECK(chead1 == reference_crc32_mpeg2(istr.substr(736, uint64_t{chead0} + 1)), kPayloadCrc);
  // The range includes the stored CRC at byte 735, so an intact header gives 0.
  VREL_CHECK(reference_crc8(istr.substr(16, 720)) == 0, kHeaderCrc);
  std::string bits;
  // Header bits are laid out highest first, so bit b comes from byte 16 + b / 8; the budget field
  // at bit 5616 is bytes 718 and 719.
  for (size_t i = 16; i < 736; ++i) {
    for (int k = 7; k >= 0; --k) bits += (static_cast<unsigned char>(istr[i]) >> k) & 1 ? '1' : '0';
  }
  std::unique_ptr<vrel::MinHeapNode> literal = vrel::HuffmanTree(bits, 512, 23, 22);
  std::unique_ptr<vrel::MinHeapNode> dist =
      vrel::HuffmanTree(std::string_view(bits).substr(5312), 24, 15, 0);
  vrel::DistanceTree(dist.get());
  uint32_t budget_field = 0;
  for (size_t k = 5616; k < 5632; ++k) budget_field = budget_field * 2 + (bits[k] == '1');
  // A field of 0 allows 4096 items; the largest, 65535, gives 2^28, which still fits.
  const uint32_t start = (budget_field + 1) * 4096;
  uint32_t budget = start;

  OracleBlock result;
  auto write = [&result](uint16_t v) {
    result.tokens += static_cast<char>(v & 0xFF);
    result.tokens += static_cast<char>(v >> 8);
  };
  bool distance_mode = false;
  const vrel::MinHeapNode* curr = literal.get();
  bool stop = false;
  // The payload is one byte longer than chead0 says. If it runs out before a stop, the tokens so
  // far are returned without an error.
  for (uint64_t byte = 736; byte < uint64_t{chead0} + 737 && !stop; ++byte) {
    for (int k = 7; k >= 0 && !stop; --k) {
      const bool one = (static_cast<unsigned char>(istr[byte]) >> k) & 1;
      VREL_CHECK(curr != nullptr, kEmptyCodeTable);
      curr = one ? curr->right.get() : curr->left.get();
      VREL_CHECK(curr != nullptr, kWalkChildMissing);
      if (curr->left || curr->right) continue;
      const uint16_t data = curr->symbol;
      write(data);
      if (!distance_mode) {
        VREL_CHECK(data < 512, kDecodedSymbolRange);
        if (data >= 256) {
          // A length token costs no budget; its distance pays for the pair, so the budget cannot
          // stop the walk between the two.
          distance_mode = true;
          curr = dist.get();
        } else {
          stop = --budget == 0;
          curr = literal.get();
        }
      } else {
        VREL_CHECK(data != 0 && data <= 4096, kDecodedDistanceRange);
        --budget;
        // Distance 4096 ends the block after any length token, and both tokens are already
        // written.
        stop = data == 4096 || budget == 0;
        distance_mode = false;
        curr = literal.get();
      }
    }
  }
  // Counts items, not tokens: two literals and the end marker give 3, though four tokens were
  // written.
  result.block_token = start - budget;
  return result;
}

}  // namespace vrel_test
