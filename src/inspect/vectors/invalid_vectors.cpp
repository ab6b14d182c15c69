// Invalid containers, one per check of the decoder: each breaks exactly that
// check, and every field the other checks read is consistent with the data
// (CRCs recomputed over whatever was changed), so that a decoder that leaves
// the check out goes on as if nothing were wrong.
//
// Most start from one base: a block of 4096 literals that ends on its budget
// and a last block of matches and the end marker with padding bits in its
// payload, flat 9-bit literal/length codes and flat 5-bit distance codes.
// Fields changed, and what the format says of them: the file header (magic,
// block count, origin size, total size, file CRC of [16, total size)); a
// block's chead words (payload length and CRC, checkpoint end E/8 - 1 and
// the CRC of [0, E)); the header bits covered by the CRC-8 of bytes 16-734
// (byte 735): the distance table index at block bit 5440 (15 entries of a
// 15-bit code field and a 5-bit position field, then from bit 5760 24 symbol
// fields of 5 bits) and the budget field in bytes 718-719.
#include <functional>
#include <stdexcept>

#include "common/format.h"
#include "inspect/vectors/block_builder.h"
#include "inspect/vectors/vector_set.h"
#include "lz77/lz77.h"
#include "vrel/block_layout.h"
#include "vrel/crc.h"

namespace vrel::inspect::vectors {

namespace {

using Order = std::vector<std::pair<uint16_t, unsigned>>;

struct Base {
  std::string container;
  std::string origin;
  std::vector<size_t> blocks;  // offsets
};

// Blocks of tokens coded with the given codes, assembled.
Base assemble_tokens(const std::vector<std::string>& block_tokens, const CodeMap& literal,
                     const CodeMap& dist) {
  std::vector<BuiltBlock> blocks;
  std::string all;
  size_t before = 0;
  for (const std::string& tokens : block_tokens) {
    all += tokens;
    const size_t after = decompress_to_string(all, kMaxOffset).size();
    blocks.push_back({code_block(tokens, literal, dist), static_cast<uint32_t>(after - before)});
    before = after;
  }
  Base base;
  base.origin = decompress_to_string(all, kMaxOffset);
  base.container = assemble(blocks, base.origin);
  base.blocks = block_offsets(base.container);
  return base;
}

Base two_blocks(Rng& rng) {
  Tokens first;
  for (unsigned i = 0; i < kBlockUnit; ++i) first.literal(static_cast<uint8_t>(rng.below(256)));
  Tokens second;
  for (unsigned i = 0; i < 40; ++i) second.match(3 + rng.below(256), 1 + rng.below(2048));
  second.end_marker();
  // 40 matches and the end marker: the payload ends inside its last word,
  // so the padding holds bits that no code reads.
  return assemble_tokens({first.bytes(), second.bytes()}, flat_code(kSymbolLimit, 9),
                         flat_code(kDistCodeCount, 5));
}

void set_block_word(Base& b, size_t block, size_t offset, uint32_t value) {
  set_word(b.container, b.blocks[block] + offset, value);
}

// Changes one header bit field of block i (bit offsets from the block's
// start) and reseals the CRC-8 and the file CRC.
void set_header_bits(Base& b, size_t block, size_t bit, size_t width, uint32_t value) {
  std::string bytes = b.container.substr(b.blocks[block], kBlockHeaderSize);
  for (size_t k = 0; k < width; ++k) {
    const size_t at = bit + k;
    const unsigned mask = 0x80u >> (at % 8);
    if ((value >> (width - 1 - k)) & 1) {
      bytes[at / 8] = static_cast<char>(bytes[at / 8] | mask);
    } else {
      bytes[at / 8] = static_cast<char>(bytes[at / 8] & ~mask);
    }
  }
  reseal_header(bytes);
  b.container.replace(b.blocks[block], kBlockHeaderSize, bytes);
  reseal_file(b.container);
}

// A last block whose payload is the given bits, with the codes of tokens in
// its header, after the base's 4096-literal block (so the walk reaches the
// bits with the fast loop or at the payload's tail, as placed).
Base with_payload(Rng& rng, const std::string& header_tokens, const CodeMap& literal,
                  const CodeMap& dist, const std::string& bits) {
  Tokens first;
  for (unsigned i = 0; i < kBlockUnit; ++i) first.literal(static_cast<uint8_t>(rng.below(250)));
  Base base = assemble_tokens({first.bytes(), header_tokens}, literal, dist);
  std::string block = base.container.substr(base.blocks[1]);
  set_payload(block, bits);
  base.container.replace(base.blocks[1], std::string::npos, block);
  set_word(base.container, 8, static_cast<uint32_t>(base.container.size()));
  reseal_file(base.container);
  return base;
}

std::string repeat(const std::string& code, unsigned n) {
  std::string out;
  for (unsigned i = 0; i < n; ++i) out += code;
  return out;
}

struct Planned {
  Failure check;
  const char* name;
  std::function<std::string(Rng&)> build;
};

std::vector<Planned> plans() {
  const auto base_then = [](std::function<void(Base&)> change) {
    return [change](Rng& rng) {
      Base b = two_blocks(rng);
      change(b);
      return b.container;
    };
  };
  constexpr size_t kDistTable0 = kDistIndexBit;        // 15 entries of 20 bits
  constexpr size_t kDistTable1 = kDistIndexBit + 320;  // 24 symbol fields of 5 bits
  // Literal codes for 500 of the 512 values of nine bits: 500..511 lead nowhere.
  const CodeMap short_literal = canonical_codes([] {
    Order order;
    for (uint16_t s = 0; s < 500; ++s) order.emplace_back(s, 9);
    return order;
  }());
  const CodeMap dist5 = flat_code(kDistCodeCount, 5);
  // A last block of one literal and the end marker under those codes, its
  // payload replaced by bits.
  const auto literal_then_bits = [short_literal, dist5](const std::string& bits) {
    return [short_literal, dist5, bits](Rng& rng) {
      Tokens header;
      header.literal(1);
      header.end_marker();
      return with_payload(rng, header.bytes(), short_literal, dist5, bits).container;
    };
  };
  return {
      {Failure::kFileShort, "file-short",
       base_then([](Base& b) { b.container.resize(kFileHeaderSize - 1); })},
      {Failure::kFileMagic, "file-magic", base_then([](Base& b) { b.container[1] = 'S'; })},
      {Failure::kFileSize, "file-size", base_then([](Base& b) {
         set_word(b.container, 8, static_cast<uint32_t>(b.container.size() + 8));
       })},
      {Failure::kFileCrc, "file-crc",
       base_then([](Base& b) { set_word(b.container, 12, word_at(b.container, 12) ^ 1); })},
      {Failure::kBlockHeaderBeyondFile, "block-header-beyond-file", base_then([](Base& b) {
         set_word(b.container, 0, word_at(b.container, 0) + (1u << 16));
         b.container.append(8, '\0');
         set_word(b.container, 8, static_cast<uint32_t>(b.container.size()));
         reseal_file(b.container);
       })},
      {Failure::kBlockBeyondFile, "block-beyond-file", base_then([](Base& b) {
         set_word(b.container, 0, word_at(b.container, 0) + (1u << 16));
         // The chead of the last block again: a checkpoint that does not
         // go back, a length that reaches past the file.
         b.container += b.container.substr(b.blocks[1], kCheadBytes);
         set_word(b.container, 8, static_cast<uint32_t>(b.container.size()));
         reseal_file(b.container);
       })},
      {Failure::kBlocksEndEarly, "blocks-end-early", base_then([](Base& b) {
         b.container.append(8, '\0');
         set_word(b.container, 8, static_cast<uint32_t>(b.container.size()));
         reseal_file(b.container);
       })},
      {Failure::kOriginSize, "origin-size",
       base_then([](Base& b) { set_word(b.container, 4, word_at(b.container, 4) + 1); })},
      {Failure::kCheckpointsDecrease, "checkpoints-decrease", base_then([](Base& b) {
         const uint32_t field = word_at(b.container, b.blocks[0] + kCheadCheckpointOffset) - 1;
         set_block_word(b, 1, kCheadCheckpointOffset, field);
         const uint64_t end = uint64_t{field + 1} * kCheckpointUnit;
         set_block_word(b, 1, kCheadCheckpointCrcOffset,
                        crc32_mpeg2(reinterpret_cast<const unsigned char*>(b.origin.data()), end));
         reseal_file(b.container);
       })},
      {Failure::kCheckpointBeyondEnd, "checkpoint-beyond-end", base_then([](Base& b) {
         set_block_word(b, 1, kCheadCheckpointOffset,
                        static_cast<uint32_t>(b.origin.size() / kCheckpointUnit));
         reseal_file(b.container);
       })},
      {Failure::kFirstCheckpointCrc, "first-checkpoint-crc", base_then([](Base& b) {
         // The next checkpoint continues from the stored CRC, so it is
         // brought in line with the changed one.
         const uint32_t crc = word_at(b.container, b.blocks[0] + kCheadCheckpointCrcOffset) ^ 1;
         set_block_word(b, 0, kCheadCheckpointCrcOffset, crc);
         const auto end_of = [&b](size_t block) {
           return uint64_t{word_at(b.container, b.blocks[block] + kCheadCheckpointOffset) + 1} *
                  kCheckpointUnit;
         };
         const auto* origin = reinterpret_cast<const unsigned char*>(b.origin.data());
         set_block_word(b, 1, kCheadCheckpointCrcOffset,
                        crc32_mpeg2(origin + end_of(0), end_of(1) - end_of(0), crc));
         reseal_file(b.container);
       })},
      {Failure::kCheckpointCrc, "checkpoint-crc", base_then([](Base& b) {
         set_block_word(b, 1, kCheadCheckpointCrcOffset,
                        word_at(b.container, b.blocks[1] + kCheadCheckpointCrcOffset) ^ 1);
         reseal_file(b.container);
       })},
      {Failure::kPayloadCrc, "payload-crc", base_then([](Base& b) {
         // The last payload bit is padding: only the CRC notices it.
         b.container.back() = static_cast<char>(b.container.back() ^ 1);
         reseal_file(b.container);
       })},
      {Failure::kHeaderCrc, "header-crc", base_then([](Base& b) {
         const size_t at = b.blocks[0] + kHeaderCrcByte;
         b.container[at] = static_cast<char>(b.container[at] ^ 1);
         reseal_file(b.container);
       })},
      {Failure::kTreePositionRange, "table-position-range", base_then([](Base& b) {
         // Entry 6 of the distance table0 (no code of length 6) given the
         // position 31 of a 24-symbol alphabet.
         set_header_bits(b, 1, kDistTable0 + 5 * 20 + 15, 5, 31);
       })},
      {Failure::kDistanceCodeRange, "distance-code-range", base_then([](Base& b) {
         // The code of distance code 22, which no match uses, given to code 30.
         set_header_bits(b, 1, kDistTable1 + 22 * 5, 5, 30);
       })},
      {Failure::kBudgetFieldRange, "budget-field-range",
       base_then([](Base& b) { set_header_bits(b, 1, kBudgetBit, kBudgetBits, kMaxBlockUnits); })},
      {Failure::kFastLiteralCodeMissing, "literal-code-missing",
       literal_then_bits(repeat(short_literal.at(7), 300) + "111111111" +
                         repeat(short_literal.at(7), 300))},
      {Failure::kWalkChildMissing, "code-missing-at-tail",
       literal_then_bits(repeat(short_literal.at(7), 6) + "111111111")},
      {Failure::kFastDistanceCodeMissing, "distance-code-missing",
       literal_then_bits(repeat(short_literal.at(7), 300) + short_literal.at(300) + "11111" +
                         repeat(short_literal.at(7), 300))},
      {Failure::kEmptyCodeTable, "length-without-distance-table",
       [](Rng& rng) {
         const CodeMap literal = flat_code(kSymbolLimit, 9);
         Tokens header;
         header.literal(1);
         header.literal(2);
         return with_payload(rng, header.bytes(), literal, {},
                             repeat(literal.at(7), 6) + literal.at(300) + repeat(literal.at(7), 6))
             .container;
       }},
      {Failure::kDecompressNoDistance, "length-at-end-of-stream",
       [](Rng& rng) {
         // 63 literals and a length token fill nine words exactly: the
         // payload ends before the distance, and no end marker follows.
         const CodeMap literal = flat_code(kSymbolLimit, 9);
         Tokens header;
         header.literal(1);
         header.literal(2);
         return with_payload(rng, header.bytes(), literal, flat_code(kDistCodeCount, 5),
                             repeat(literal.at(7), 63) + literal.at(300))
             .container;
       }},
  };
}

}  // namespace

std::vector<Vector> invalid_vectors(Rng& rng) {
  std::vector<Vector> out;
  for (const Planned& plan : plans()) {
    Vector v;
    v.name = plan.name;
    v.family = Family::kInvalid;
    v.check = plan.check;
    v.corner = failure_description(plan.check);
    v.input = plan.build(rng);
    const Decoded decoded = decode_like_command(v.input);
    if (decoded.failure != plan.check) {
      throw std::runtime_error("invalid vector " + v.name + " does not fail as planned" +
                               (decoded.failure ? ": " + decoded.message : ""));
    }
    out.push_back(std::move(v));
  }
  return out;
}

}  // namespace vrel::inspect::vectors
