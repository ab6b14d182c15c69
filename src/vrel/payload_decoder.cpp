// The payload decoder: a table-driven fast loop and a tail loop on the same
// tables that checks the bits left.
//
// The payload is a sequence of literal/length codes; a length token (256 or
// more) is followed by a distance code and its extra bits, most significant
// first. Every literal and every match uses one unit of the budget; decoding
// stops when the budget is used up, right after the end marker (distance
// 4096), or when the payload runs out (an unfinished code is ignored).
//
// The fast loop decodes through the tables (decode_tables.h; a root entry of
// the literal/length table often holds a length token together with its
// distance code, or two literals) from a 64-bit bit buffer holding at least 56
// bits before every symbol: enough for the longest literal/length path,
// distance path and 10 extra bits together. It runs only while a whole refill
// lies inside the payload, so every table result is final there (a missing
// child is a failure, not the end of the payload), and writes the tokens
// straight into the token store. The last bits, where the payload may end
// inside a code, go through the tail loop: one symbol at a time, each table
// result taken only when the bits it accounts for are all in the payload, so
// that it stops, fails or decodes exactly where the bit-by-bit walk of the
// decoding trees would.
//
// The token store (TokenStore) grows without zero-filling, by moving its
// pages (no copy), in memory laid out for huge pages once large, since a
// container's tokens are large and written once.
#include "vrel/payload_decoder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "common/check.h"
#include "common/format.h"
#include "vrel/byte_order.h"
#include "vrel/decode_tables.h"

namespace vrel {

void TokenStore::grow(size_t n) {
  constexpr size_t kFirstCapacity = size_t{1} << 16;
  memory_.grow(std::max({memory_.size() * 2, size_ + n, kFirstCapacity}));
}

namespace {

constexpr unsigned kLiteralRootBits = 12;
constexpr unsigned kDistRootBits = 10;
constexpr unsigned kSubBits = 6;
constexpr uint16_t kByteMask = 0xFF;
constexpr unsigned kWindowBits = 56;  // valid bits after a refill, at least
constexpr uint64_t kWordBits = 64;
constexpr size_t kWordBytes = 8;
constexpr unsigned kLiteralShift = kWordBits - kLiteralRootBits;
constexpr unsigned kDistShift = kWordBits - kDistRootBits;
// Symbols decoded between two checks of the room in the token store.
constexpr size_t kChunkSymbols = 1 << 16;
constexpr size_t kMaxTokenBytes = 4;  // a symbol yields at most two tokens

// What a root entry of the fast kinds (a fused match, one literal, two
// literals) yields, looked up by its kind, so that the three are decoded by
// the same branch-free steps: the first token is value & first_mask, the
// second (value >> second_shift) + base + the extra bits; `tokens` of the two
// are kept and `symbols` symbols counted. A literal's second token is then
// below 256, so only a match can give the end marker's distance.
struct KindStep {
  uint16_t base = 0;
  uint16_t first_mask = 0;
  uint8_t extra = 0;
  uint8_t second_shift = 0;
  uint8_t tokens = 0;
  uint8_t symbols = 0;
};

constexpr std::array<KindStep, 256> make_kind_steps() {
  std::array<KindStep, 256> steps{};
  constexpr uint8_t kNoSecond = 16;  // a 16-bit value shifted right by 16 is 0
  for (uint32_t code = 0; code < kDistCodeCount; ++code) {
    steps[kDecodeMatch + code] = {kDistBase[code],
                                  kFusedTokenMask,
                                  static_cast<uint8_t>(dist_extra_bits(code)),
                                  kNoSecond,
                                  2,
                                  1};
  }
  for (uint32_t first_length = 1; first_length < kDecodePair; ++first_length) {
    steps[kDecodePair + first_length] = {0, kByteMask, 0, 8, 1, 1};
    steps[2 * kDecodePair + first_length] = {0, kByteMask, 0, 8, 2, 2};
  }
  return steps;
}
inline constexpr std::array<KindStep, 256> kKindSteps = make_kind_steps();

// The top `count` bits of word (none when count is 0: the shift then clears
// all).
inline uint32_t top_bits(uint64_t word, unsigned count) {
  return static_cast<uint32_t>((word >> (kWordBits / 2)) >> (kWordBits / 2 - count));
}

void append_token(TokenStore& tokens, uint16_t value) {
  unsigned char bytes[2];
  store_le16(bytes, value);
  tokens.append(bytes, 2);
}

struct Progress {
  uint64_t pos = 0;     // bit position in the payload (after a failure: the failing bit)
  uint32_t budget = 0;  // symbols still allowed
  uint64_t decoded = 0;
  bool stopped = false;
  size_t whole = 0;  // token bytes of the symbols decoded whole (tail loop only)
};

// The fast loop's state and its steps.
//
// Bit buffer: the top `avail` bits of buf are the next payload bits, and the
// bits below them are either zero or the payload bits that follow; `in` is the
// first byte whose bits are not all counted in avail. A refill ORs in the 8
// bytes at `in` and advances by the whole bytes that fitted, leaving 56 to 63
// valid bits: enough for one literal/length path, one distance path and 10
// extra bits. Every symbol is decoded from a full window and followed by one
// refill; the loop runs only while those refills read inside the payload, so
// every bit it decodes is a payload bit. It starts at the payload's first bit.
//
// The root entries of the common kinds (one literal, two literals, a length
// token with its distance code) go through the same branch-free steps
// (KindStep), so the processor need not guess which kind comes next. A pair
// counts as two symbols and is split when only one is left in the chunk. The
// time per symbol is bounded by one chain: root entry, shift of the bit
// buffer by its length, next root entry; so an entry's length covers all the
// bits it consumes (a fused match's extra bits too), and everything else
// (the tokens, the extra bits' value) hangs off that chain.
//
// The root entry of the next symbol is looked up as soon as the current one is
// consumed: a refill only fills bits below the valid ones, so after an entry
// of the root level (at most kLiteralRootBits bits, and the extra bits of a
// match) the next root index is already final, and that lookup need not wait
// for the refill.
class FastDecoder {
 public:
  // Every step is inlined into decode_fast, so that the state lives in
  // registers rather than in the object.
  [[gnu::always_inline]] FastDecoder(const unsigned char* payload, size_t payload_bytes,
                                     const BlockTables& tables)
      : payload_(payload),
        in_(payload),
        last_load_(payload + payload_bytes - kWordBytes),
        literal_(tables.literal),
        dist_(tables.dist),
        literal_root_(tables.literal.entries.data()),
        dist_root_(tables.dist.entries.data()) {
    refill();
    sym_ = literal_root_[buf_ >> kLiteralShift];
  }

  // Whether the refill after the next symbol still reads inside the payload.
  [[gnu::always_inline]] bool in_payload() const { return in_ <= last_load_; }
  [[gnu::always_inline]] bool stopped() const { return stop_; }
  // The bit position of the next symbol.
  [[gnu::always_inline]] uint64_t position() const {
    return static_cast<uint64_t>(in_ - payload_) * 8 - avail_;
  }

  // Decodes up to `symbols` symbols (at least 1) into the token store; returns
  // how many.
  [[gnu::always_inline]] size_t chunk(TokenStore& tokens, size_t symbols) {
    // A refill advances `in` by at most 7 bytes, so this many symbols (one
    // refill each) can be decoded before `in` may pass last_load.
    const size_t safe = static_cast<size_t>(last_load_ - in_) / (kWordBytes - 1) + 1;
    const size_t limit = std::min(symbols, safe);
    // Tokens go straight into the store (native order is little-endian here).
    static_assert(std::endian::native == std::endian::little);
    unsigned char* const first = tokens.room(limit * kMaxTokenBytes);
    out_ = reinterpret_cast<uint16_t*>(first);
    done_ = 0;
    while (done_ < limit && !stop_) {
      if (sym_.kind >= kDecodeMatch) [[likely]] {
        if (done_ + kKindSteps[sym_.kind].symbols <= limit) [[likely]] {
          take_root_entry();
        } else {
          // Only a pair can overrun the chunk: its first literal alone.
          take_literal(sym_.value & kByteMask, sym_.kind % kDecodePair);
        }
      } else {
        take_other_symbol();
      }
    }
    tokens.commit(static_cast<size_t>(reinterpret_cast<unsigned char*>(out_) - first));
    return done_;
  }

 private:
  [[gnu::always_inline]] void refill() {
    buf_ |= load_be64(in_) >> avail_;
    in_ += (kWordBits - 1 - avail_) >> 3;
    avail_ |= kWordBits - kWordBytes;
  }

  [[gnu::always_inline]] void next_symbol() {
    refill();
    sym_ = literal_root_[buf_ >> kLiteralShift];
  }

  // A root entry of the fast kinds: a fused match, one literal or two.
  [[gnu::always_inline]] void take_root_entry() {
    const KindStep step = kKindSteps[sym_.kind];
    // A fused match's length counts its extra bits too, so the next root
    // index depends on the entry alone; the extra bits are the last `extra`
    // of those.
    const uint32_t extra_value = top_bits(buf_ << (sym_.length - step.extra), step.extra);
    buf_ <<= sym_.length;
    avail_ -= sym_.length;
    const auto second =
        static_cast<uint16_t>((sym_.value >> step.second_shift) + step.base + extra_value);
    out_[0] = sym_.value & step.first_mask;
    out_[1] = second;
    out_ += step.tokens;
    done_ += step.symbols;
    if (second == kEndMarkerDistance) {
      stop_ = true;
      return;
    }
    // At most 22 bits were used: the next root index is already final.
    const DecodeEntry next = literal_root_[buf_ >> kLiteralShift];
    refill();
    sym_ = next;
  }

  // One literal of `bits` bits on its own.
  [[gnu::always_inline]] void take_literal(uint16_t value, unsigned bits) {
    buf_ <<= bits;
    avail_ -= bits;
    *out_++ = value;
    ++done_;
    next_symbol();
  }

  // A code longer than the root level, or a length token whose distance code
  // is not in the same entry.
  [[gnu::always_inline]] void take_other_symbol() {
    unsigned used = sym_.length;
    DecodeEntry leaf = sym_;
    if (sym_.kind != kDecodeLeaf) [[unlikely]] {
      leaf = literal_.lookup(buf_, used);
      VREL_CHECK(leaf.kind != kDecodeMissing, kFastLiteralCodeMissing);
      const uint16_t data = leaf.value;
      VREL_CHECK(data < kSymbolLimit, kDecodedSymbolRange);
    }
    if (leaf.value < kFirstLengthToken) {
      take_literal(leaf.value, used);
      return;
    }
    take_distance(leaf.value, used);
  }

  // The length token `token` of `used` bits, then its distance code and the
  // extra bits.
  [[gnu::always_inline]] void take_distance(uint16_t token, unsigned used) {
    const uint64_t rest = buf_ << used;
    DecodeEntry code = dist_root_[rest >> kDistShift];
    unsigned code_used = code.length;
    if (code.kind != kDecodeLeaf) [[unlikely]] {
      code = dist_.lookup(rest, code_used);
      // Distance leaves were checked (< 24): only a missing child remains.
      VREL_CHECK(code.kind == kDecodeLeaf, kFastDistanceCodeMissing);
    }
    used += code_used;
    buf_ <<= used;
    const unsigned extra = dist_extra_bits(code.value);
    const uint32_t extra_value = top_bits(buf_, extra);
    buf_ <<= extra;
    avail_ -= used + extra;
    const auto distance = static_cast<uint16_t>(kDistBase[code.value] + extra_value);
    out_[0] = token;
    out_[1] = distance;
    out_ += 2;
    ++done_;
    if (distance == kEndMarkerDistance) {
      stop_ = true;
      return;
    }
    next_symbol();
  }

  const unsigned char* const payload_;
  const unsigned char* in_;
  const unsigned char* const last_load_;
  const DecodeTable& literal_;
  const DecodeTable& dist_;
  const DecodeEntry* const literal_root_;
  const DecodeEntry* const dist_root_;
  uint64_t buf_ = 0;
  unsigned avail_ = 0;
  DecodeEntry sym_;
  uint16_t* out_ = nullptr;
  size_t done_ = 0;
  bool stop_ = false;
};

// The fast loop, chunk by chunk; leaves progress at a symbol boundary.
void decode_fast(TokenStore& tokens, const unsigned char* payload, size_t payload_bytes,
                 const BlockTables& tables, Progress& p) {
  if (payload_bytes < kWordBytes) return;
  FastDecoder decoder(payload, payload_bytes, tables);
  // Before each chunk: a full window, the next root entry looked up from it,
  // and the refill after it inside the payload.
  while (!decoder.stopped() && decoder.in_payload() && p.budget > 0) {
    const size_t done = decoder.chunk(tokens, std::min<uint64_t>(kChunkSymbols, p.budget));
    p.budget -= static_cast<uint32_t>(done);
    p.decoded += done;
  }
  p.pos = decoder.position();
  p.stopped = decoder.stopped() || p.budget == 0;
}

// The 64 payload bits from bit pos, zero bits past the payload's end.
uint64_t peek_bits(const unsigned char* payload, size_t payload_bytes, uint64_t pos) {
  const size_t at = static_cast<size_t>(pos >> 3);
  unsigned char word[kWordBytes] = {};
  std::memcpy(word, payload + at, std::min(kWordBytes, payload_bytes - at));
  return load_be64(word) << (pos & 7);
}

// The tail loop: one symbol at a time over the remaining bits, each table
// result taken only when the bits it accounts for lie in the payload.
void decode_walk(TokenStore& tokens, const unsigned char* payload, size_t payload_bytes,
                 const BlockTables& tables, Progress& p) {
  const uint64_t bits = uint64_t{payload_bytes} * 8;
  while (p.pos < bits) {
    // The literal/length symbol.
    const uint64_t window = peek_bits(payload, payload_bytes, p.pos);
    const DecodeEntry root = tables.literal.entries[window >> kLiteralShift];
    uint16_t data;
    unsigned used;
    if (root.kind >= kDecodePair) {
      // One literal, or two (taken one at a time).
      data = root.value & kByteMask;
      used = root.kind % kDecodePair;
    } else if (root.kind >= kDecodeMatch) {
      // A length token, whatever the fused distance code.
      data = root.value & kFusedTokenMask;
      used = root.value >> kFusedTokenBits;
    } else {
      const DecodeEntry entry = tables.literal.lookup(window, used);
      if (used > bits - p.pos) return;
      if (entry.kind == kDecodeMissing) {
        p.pos += used - 1;  // the walk fails at the bit without a child
        VREL_CHECK(!tables.literal.empty, kEmptyCodeTable);  // no tree to walk at all
        VREL_CHECK(false, kWalkChildMissing);
      }
      data = entry.value;
    }
    if (used > bits - p.pos) return;
    p.pos += used;
    append_token(tokens, data);
    VREL_CHECK(data < kSymbolLimit, kDecodedSymbolRange);
    if (data < kFirstLengthToken) {
      ++p.decoded;
      p.whole = tokens.size();
      if (--p.budget == 0) return;
      continue;
    }
    // The distance code, then its extra bits.
    if (p.pos >= bits) return;
    const DecodeEntry code = tables.dist.lookup(peek_bits(payload, payload_bytes, p.pos), used);
    if (used > bits - p.pos) return;
    if (code.kind == kDecodeMissing) {
      p.pos += used - 1;
      VREL_CHECK(!tables.dist.empty, kEmptyCodeTable);
      VREL_CHECK(false, kWalkChildMissing);
    }
    p.pos += used;
    const unsigned extra = dist_extra_bits(code.value);
    if (extra > bits - p.pos) return;
    const uint32_t extra_value = top_bits(peek_bits(payload, payload_bytes, p.pos), extra);
    p.pos += extra;
    const auto distance = static_cast<uint16_t>(kDistBase[code.value] + extra_value);
    append_token(tokens, distance);
    VREL_CHECK(distance != 0 && distance <= kMaxDistance, kDecodedDistanceRange);
    ++p.decoded;
    p.whole = tokens.size();
    --p.budget;
    if (distance == kEndMarkerDistance || p.budget == 0) return;
  }
}

}  // namespace

BlockTables block_tables(const IndexCodes& literal_codes, const IndexCodes& dist_codes) {
  BlockTables tables{build_decode_table(literal_codes, kLiteralRootBits, kSubBits, kSymbolLimit),
                     build_decode_table(dist_codes, kDistRootBits, kSubBits, kDistCodeCount)};
  fuse_distance_codes(tables.literal, tables.dist);
  pair_literals(tables.literal);
  return tables;
}

uint64_t decode_payload(TokenStore& tokens, const unsigned char* payload, size_t payload_bytes,
                        const BlockTables& tables, uint32_t budget) {
  Progress progress;
  progress.budget = budget;
  if (budget == 0) return 0;
  if (tables.literal.height + tables.dist.height + kMaxExtraBits <= kWindowBits) {
    decode_fast(tokens, payload, payload_bytes, tables, progress);
    if (progress.stopped) return progress.decoded;
  }
  decode_walk(tokens, payload, payload_bytes, tables, progress);
  return progress.decoded;
}

PayloadOutcome decode_payload_outcome(TokenStore& tokens, const unsigned char* payload,
                                      size_t payload_bytes, const BlockTables& tables,
                                      uint32_t budget) {
  const size_t start = tokens.size();
  PayloadOutcome outcome;
  try {
    outcome.symbols = decode_payload(tokens, payload, payload_bytes, tables, budget);
    outcome.bit = 0;  // not tracked on success
    return outcome;
  } catch (const CheckFailure&) {
  }
  // The fast loop does not know the exact bit it failed at: the tail loop,
  // which decodes exactly as the tree walk that defines the format, decodes
  // the payload again from its start.
  tokens.truncate(start);
  Progress progress;
  progress.budget = budget;
  progress.whole = start;
  try {
    decode_walk(tokens, payload, payload_bytes, tables, progress);
  } catch (const CheckFailure& failure) {
    outcome.failure = failure;
  }
  tokens.truncate(progress.whole);
  outcome.symbols = progress.decoded;
  outcome.bit = progress.pos;
  return outcome;
}

}  // namespace vrel
