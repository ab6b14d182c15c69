// The fast payload coder: the same bits as the plain coder without a branch
// per item.
//
// Tokens go 64 at a time. The mask of tokens of 256 or more and whether the
// first token is a distance give every distance token of the stretch at once
// (lz77/token_stretch.h). Every token then indexes one table, by its role
// and value (computed eight tokens at a time), holding its code packed in one
// word: a literal or length token its literal/length code, a distance token
// its distance code followed by its extra bits. Two adjacent tokens are never
// both distances, so with codes of at most kMaxFastLength bits the codes of a
// pair of tokens always fit one put of the bit writer (56 bits); the stretch
// takes 32 puts, and its item count is the number of its tokens that are not
// distances.
//
// Tokens out of range (a length token of 512 or more, a distance of 0 or
// beyond 4096) and symbols without a code index entries flagged kAbsent; the
// flags of every entry used are or-ed together and looked at once, at the
// end, where the coder declines if one is set (the plain coder then finds the
// fault in walk order). The end marker's distance entry is flagged kStop: the
// stretch that holds it is coded again from its start item by item, up to
// the end marker, so that nothing after it is coded or checked. The last
// tokens, fewer than a stretch, go item by item too.
#include <algorithm>
#include <array>
#include <bit>
#include <memory>

#include "common/format.h"
#include "lz77/byte_access.h"
#include "lz77/token_stretch.h"
#include "optimizers/dist_code.h"
#include "vrel/bit_writer.h"
#include "vrel/block_layout.h"
#include "vrel/payload_coder.h"

namespace vrel {

namespace {

// A packed code: value << kValueShift | flags | length.
constexpr unsigned kValueShift = 8;
constexpr uint64_t kLengthMask = 0x3F;
constexpr uint64_t kStop = 0x40;
constexpr uint64_t kAbsent = 0x80;
constexpr unsigned kMaxFastLength = 23;
static_assert(2 * kMaxFastLength + kMaxExtraBits <= BitWriter::kMaxPut);
static_assert(BitWriter::kMaxPut <= kLengthMask);

// Fewer tokens than this go to the plain coder: the table costs more than it
// saves.
constexpr size_t kMinTokens = 1024;

// Room made before each stretch: 32 puts of at most 7 bytes.
constexpr size_t kStretchBytes = kStretchTokens / 2 * 7;

using PackedTable = std::array<uint64_t, kTokenRows>;

inline uint64_t value_of(uint64_t packed) { return packed >> kValueShift; }
inline unsigned length_of(uint64_t packed) { return static_cast<unsigned>(packed & kLengthMask); }

// Fills the table; false when a code is too long for the fast coder.
bool pack(const FlatCodes& codes, PackedTable& table) {
  for (size_t s = 0; s < kSymbolLimit; ++s) {
    const FlatCode& code = codes.literal[s];
    if (!code.present) {
      table[s] = kAbsent;
      continue;
    }
    if (code.length > kMaxFastLength) return false;  // kLongCode included
    table[s] = uint64_t{code.value} << kValueShift | code.length;
  }
  uint64_t* const dist = table.data() + kDistRow;
  dist[0] = kAbsent;
  dist[kMaxDistance + 1] = kAbsent;
  for (unsigned c = 0; c < kDistCodeCount; ++c) {
    const FlatCode& code = codes.dist[c];
    if (code.present && code.length > kMaxFastLength) return false;
    const unsigned extra_bits = dist_extra_bits(c);
    const unsigned first = kDistBase[c];
    const unsigned count = 1u << extra_bits;
    if (!code.present) {
      for (unsigned j = 0; j < count; ++j) dist[first + j] = kAbsent;
      continue;
    }
    const uint64_t base =
        (uint64_t{code.value} << extra_bits << kValueShift) | (code.length + extra_bits);
    for (unsigned j = 0; j < count; ++j) dist[first + j] = base + (uint64_t{j} << kValueShift);
  }
  dist[kEndMarkerDistance] |= kStop;
  return true;
}

struct FastCoder {
  BitWriter writer;
  const uint64_t* table;
  const char* stream;
  size_t tokens;
  uint64_t token_cnt = 0;
  uint64_t seen = 0;  // the flags of every entry used

  // One stretch of kStretchTokens tokens from at; distances marks its
  // distance tokens.
  void code_stretch(size_t at, uint64_t distances) {
    alignas(16) uint16_t rows[kStretchTokens];
    stretch_rows(stream + 2 * at, distances, rows);
    uint64_t all = 0;
    for (uint32_t k = 0; k < kStretchTokens; k += 2) {
      const uint64_t a = table[rows[k]];
      const uint64_t b = table[rows[k + 1]];
      all |= a | b;
      writer.put(value_of(a) << length_of(b) | value_of(b), length_of(a) + length_of(b));
    }
    seen |= all;
    token_cnt += static_cast<uint64_t>(std::popcount(~distances));
  }

  // Item by item from at, the first token a distance when distance is set,
  // up to the end marker or the last token; false when a length token has
  // no distance after it.
  bool code_items(size_t at, bool distance) {
    for (; at < tokens; ++at) {
      const uint64_t entry =
          table[token_row(lz77_detail::load_token(stream, at), distance ? 1 : 0)];
      seen |= entry;
      writer.put(value_of(entry), length_of(entry));
      if (distance) {
        if (entry & kStop) return true;
        distance = false;
        continue;
      }
      ++token_cnt;
      distance = lz77_detail::load_token(stream, at) >= kFirstLengthToken;
    }
    return !distance;
  }
};

}  // namespace

std::optional<uint64_t> code_payload_fast(std::string& block, std::string_view istr,
                                          const FlatCodes& codes, size_t size_hint) {
  const size_t tokens = istr.size() / 2;
  if (tokens < kMinTokens) return std::nullopt;
  auto table = std::make_unique<PackedTable>();
  if (!pack(codes, *table)) return std::nullopt;
  FastCoder coder{BitWriter(block, kPayloadOffset), table->data(), istr.data(), tokens};
  coder.writer.reserve(size_hint + kStretchBytes);

  uint64_t carry = 0;  // the next token is a distance
  size_t at = 0;
  bool ended = false;
  for (; at + kStretchTokens <= tokens; at += kStretchTokens) {
    const uint64_t others = non_literal_mask64(istr.data() + 2 * at);
    const bool first_is_distance = carry != 0;
    const uint64_t distances = distance_tokens(others, carry);
    coder.writer.reserve(kStretchBytes);
    const BitWriter::Mark saved = coder.writer.mark();
    const uint64_t saved_seen = coder.seen;
    const uint64_t saved_count = coder.token_cnt;
    coder.code_stretch(at, distances);
    if (coder.seen & kStop) [[unlikely]] {
      // The end marker lies in this stretch: again up to it, item by item.
      coder.writer.rewind(saved);
      coder.seen = saved_seen;
      coder.token_cnt = saved_count;
      coder.tokens = at + kStretchTokens;
      if (!coder.code_items(at, first_is_distance)) return std::nullopt;
      ended = true;
      break;
    }
  }
  if (!ended) {
    coder.writer.reserve(kStretchBytes);
    if (!coder.code_items(at, carry != 0)) return std::nullopt;
  }
  if (coder.seen & kAbsent) return std::nullopt;
  coder.writer.finish();
  return coder.token_cnt;
}

uint64_t code_block_payload(std::string& block, std::string_view istr, const FlatCodes& codes,
                            size_t size_hint) {
  if (const std::optional<uint64_t> count = code_payload_fast(block, istr, codes, size_hint)) {
    return *count;
  }
  block.resize(kPayloadOffset);
  return code_payload(block, istr, codes, size_hint);
}

}  // namespace vrel
