// The payload decoder: a table-driven fast loop and a checked tree walk.
//
// The payload is a sequence of literal/length codes; a length token (256 or
// more) is followed by a distance code and its extra bits, most significant
// first. Every literal and every match uses one unit of the budget; decoding
// stops when the budget is used up, right after the end marker (distance
// 4096), or when the payload runs out (an unfinished code is ignored).
//
// The fast loop decodes through lookup tables (decode_tables.h; a root entry
// of the literal/length table often holds a length token together with its
// distance code, or two literals) from a 64-bit bit buffer holding at least 56
// bits before every symbol: enough for the longest literal/length path,
// distance path and 10 extra bits together. It runs only while a whole refill
// lies inside the payload, so every table result is final there (a missing
// child is a failure, not the end of the payload), and writes the tokens
// straight into the token store. The last bits, where the payload may end
// inside a code, go through the bit-by-bit tree walk that defines the format.
//
// The token store (TokenStore) grows without zero-filling, by moving its
// pages (no copy), in memory laid out for huge pages once large, since a
// container's tokens are large and written once.
#include "vrel/payload_decoder.h"

#include <algorithm>
#include <array>
#include <bit>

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
  constexpr uint16_t kTokenMask = 0xFFFF;
  constexpr uint8_t kNoSecond = 16;  // a 16-bit value shifted right by 16 is 0
  for (uint32_t code = 0; code < kDistCodeCount; ++code) {
    steps[kDecodeMatch + code] = {
        kDistBase[code], kTokenMask, static_cast<uint8_t>(dist_extra_bits(code)), kNoSecond, 2, 1};
  }
  for (uint32_t first_length = 1; first_length < kDecodePair; ++first_length) {
    steps[kDecodePair + first_length] = {0, kByteMask, 0, 8, 1, 1};
    steps[2 * kDecodePair + first_length] = {0, kByteMask, 0, 8, 2, 2};
  }
  return steps;
}
inline constexpr std::array<KindStep, 256> kKindSteps = make_kind_steps();

void append_token(TokenStore& tokens, uint16_t value) {
  unsigned char bytes[2];
  store_le16(bytes, value);
  tokens.append(bytes, 2);
}

struct Progress {
  uint64_t pos = 0;     // bit position in the payload
  uint32_t budget = 0;  // symbols still allowed
  uint64_t decoded = 0;
  bool stopped = false;
  size_t whole = 0;  // token bytes of the symbols decoded whole (tree walk only)
};

// The table-driven loop; leaves progress at a symbol boundary.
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
void decode_fast(TokenStore& tokens, const unsigned char* payload, size_t payload_bytes,
                 const DecodeTable& literal, const DecodeTable& dist, Progress& p) {
  if (payload_bytes < kWordBytes) return;
  const unsigned char* in = payload;
  const unsigned char* const last_load = payload + payload_bytes - kWordBytes;
  uint64_t buf = 0;
  unsigned avail = 0;
  const DecodeEntry* const literal_root = literal.entries.data();
  constexpr unsigned literal_shift = kWordBits - kLiteralRootBits;
  const DecodeEntry* const dist_root = dist.entries.data();
  constexpr unsigned dist_shift = kWordBits - kDistRootBits;
  const auto refill = [&] {
    buf |= load_be64(in) >> avail;
    in += (kWordBits - 1 - avail) >> 3;
    avail |= kWordBits - kWordBytes;
  };
  refill();
  DecodeEntry sym = literal_root[buf >> literal_shift];
  bool stop = false;
  // Before each chunk: a full window, sym looked up from it, and `in` inside
  // the payload (the refill after each symbol needs 8 bytes at `in`).
  while (!stop && in <= last_load && p.budget > 0) {
    const size_t symbols = std::min<uint64_t>(kChunkSymbols, p.budget);
    size_t done = 0;
    // A refill advances `in` by at most 7 bytes, so this many symbols (one
    // refill each) can be decoded before `in` may pass last_load.
    const size_t safe = static_cast<size_t>(last_load - in) / (kWordBytes - 1) + 1;
    const size_t limit = std::min(symbols, safe);
    // Tokens go straight into the store (native order is little-endian here).
    static_assert(std::endian::native == std::endian::little);
    unsigned char* const first = tokens.room(limit * kMaxTokenBytes);
    uint16_t* out = reinterpret_cast<uint16_t*>(first);
    // One literal of `bits` bits on its own, and the next symbol's entry.
    const auto take_literal = [&](uint16_t value, unsigned bits) {
      buf <<= bits;
      avail -= bits;
      *out++ = value;
      ++done;
      refill();
      sym = literal_root[buf >> literal_shift];
    };
    while (done < limit) {
      if (sym.kind >= kDecodeMatch) [[likely]] {
        const KindStep step = kKindSteps[sym.kind];
        if (done + step.symbols <= limit) [[likely]] {
          // A fused match's length counts its extra bits too, so the next
          // root index depends on the entry alone; the extra bits are the
          // last `extra` of those (none when extra is 0: the shift then
          // clears all).
          const uint64_t codes_done = buf << (sym.length - step.extra);
          const auto extra_value = static_cast<uint32_t>((codes_done >> (kWordBits / 2)) >>
                                                         (kWordBits / 2 - step.extra));
          buf <<= sym.length;
          avail -= sym.length;
          const auto second =
              static_cast<uint16_t>((sym.value >> step.second_shift) + step.base + extra_value);
          out[0] = sym.value & step.first_mask;
          out[1] = second;
          out += step.tokens;
          done += step.symbols;
          if (second == kEndMarkerDistance) {
            stop = true;
            break;
          }
          // At most 22 bits were used: the next root index is already final.
          const DecodeEntry next = literal_root[buf >> literal_shift];
          refill();
          sym = next;
          continue;
        }
        // Only a pair can overrun the chunk: its first literal alone.
        take_literal(sym.value & kByteMask, sym.kind % kDecodePair);
        continue;
      }
      // A length token whose distance code is not in the same entry, or a
      // code longer than the root level.
      unsigned used = sym.length;
      unsigned code;
      {
        DecodeEntry leaf = sym;
        if (sym.kind != kDecodeLeaf) [[unlikely]] {
          leaf = literal.lookup(buf, used);
          VREL_CHECK(leaf.kind != kDecodeMissing, kFastLiteralCodeMissing);
          const uint16_t data = leaf.value;
          VREL_CHECK(data < kSymbolLimit, kDecodedSymbolRange);
        }
        if (leaf.value < kFirstLengthToken) {
          take_literal(leaf.value, used);
          continue;
        }
        *out = leaf.value;
        const uint64_t rest = buf << used;
        DecodeEntry dist_code = dist_root[rest >> dist_shift];
        unsigned dist_used = dist_code.length;
        if (dist_code.kind != kDecodeLeaf) [[unlikely]] {
          dist_code = dist.lookup(rest, dist_used);
          // Distance leaves were checked (< 24): only a missing child remains.
          VREL_CHECK(dist_code.kind == kDecodeLeaf, kFastDistanceCodeMissing);
        }
        code = dist_code.value;
        used += dist_used;
      }
      ++out;
      ++done;
      buf <<= used;
      const unsigned extra = dist_extra_bits(code);
      // The top `extra` bits (none when extra is 0: the shift then clears all).
      const auto extra_value =
          static_cast<uint32_t>((buf >> (kWordBits / 2)) >> (kWordBits / 2 - extra));
      buf <<= extra;
      avail -= used + extra;
      const auto distance = static_cast<uint16_t>(kDistBase[code] + extra_value);
      *out++ = distance;
      if (distance == kEndMarkerDistance) {
        stop = true;
        break;
      }
      refill();
      sym = literal_root[buf >> literal_shift];
    }
    tokens.commit(static_cast<size_t>(reinterpret_cast<unsigned char*>(out) - first));
    p.budget -= static_cast<uint32_t>(done);
    p.decoded += done;
  }
  p.pos = static_cast<uint64_t>(in - payload) * 8 - avail;
  p.stopped = stop || p.budget == 0;
}

// The bit-by-bit walk over the remaining bits.
void decode_walk(TokenStore& tokens, const unsigned char* payload, uint64_t bits,
                 const MinHeapNode* literal_root, const MinHeapNode* dist_root, Progress& p) {
  enum Mode { kLiteral, kDistance, kExtra } mode = kLiteral;
  const MinHeapNode* curr = literal_root;
  unsigned extra_left = 0;
  uint32_t extra_value = 0;
  uint16_t code = 0;
  for (; p.pos < bits; ++p.pos) {
    const unsigned bit = (payload[p.pos >> 3] >> (7 - (p.pos & 7))) & 1;
    if (mode == kExtra) {
      extra_value = extra_value * 2 + bit;
      if (--extra_left > 0) continue;
    } else {
      VREL_CHECK(curr != nullptr, kEmptyCodeTable);  // no tree to walk at all
      curr = bit ? curr->right.get() : curr->left.get();
      VREL_CHECK(curr != nullptr, kWalkChildMissing);
      if (curr->left || curr->right) continue;
      const uint16_t data = curr->symbol;
      if (mode == kLiteral) {
        append_token(tokens, data);
        VREL_CHECK(data < kSymbolLimit, kDecodedSymbolRange);
        if (data >= kFirstLengthToken) {
          mode = kDistance;
          curr = dist_root;
          continue;
        }
        ++p.decoded;
        p.whole = tokens.size();
        if (--p.budget == 0) return;
        curr = literal_root;
        continue;
      }
      code = data;  // a distance code, checked below 24 when the tree was read
      extra_left = dist_extra_bits(code);
      extra_value = 0;
      if (extra_left > 0) {
        mode = kExtra;
        continue;
      }
    }
    const auto data = static_cast<uint16_t>(kDistBase[code] + extra_value);
    append_token(tokens, data);
    VREL_CHECK(data != 0 && data <= kMaxDistance, kDecodedDistanceRange);
    ++p.decoded;
    p.whole = tokens.size();
    --p.budget;
    if (data == kEndMarkerDistance || p.budget == 0) return;
    mode = kLiteral;
    curr = literal_root;
  }
}

}  // namespace

uint64_t decode_payload(TokenStore& tokens, const unsigned char* payload, size_t payload_bytes,
                        const MinHeapNode* literal_root, const MinHeapNode* dist_root,
                        uint32_t budget) {
  Progress progress;
  progress.budget = budget;
  if (budget == 0) return 0;
  const uint64_t bits = uint64_t{payload_bytes} * 8;
  DecodeTable literal = build_decode_table(literal_root, kLiteralRootBits, kSubBits, kSymbolLimit);
  const DecodeTable dist = build_decode_table(dist_root, kDistRootBits, kSubBits, kDistCodeCount);
  fuse_distance_codes(literal, dist);
  pair_literals(literal);
  if (literal.height + dist.height + kMaxExtraBits <= kWindowBits) {
    decode_fast(tokens, payload, payload_bytes, literal, dist, progress);
    if (progress.stopped) return progress.decoded;
  }
  decode_walk(tokens, payload, bits, literal_root, dist_root, progress);
  return progress.decoded;
}

PayloadOutcome decode_payload_outcome(TokenStore& tokens, const unsigned char* payload,
                                      size_t payload_bytes, const MinHeapNode* literal_root,
                                      const MinHeapNode* dist_root, uint32_t budget) {
  const size_t start = tokens.size();
  PayloadOutcome outcome;
  try {
    outcome.symbols =
        decode_payload(tokens, payload, payload_bytes, literal_root, dist_root, budget);
    outcome.bit = 0;  // not tracked on success
    return outcome;
  } catch (const CheckFailure&) {
  }
  // The fast loop does not know the exact bit it failed at: the tree walk,
  // which defines the format, decodes the payload again from its start.
  tokens.truncate(start);
  Progress progress;
  progress.budget = budget;
  progress.whole = start;
  try {
    decode_walk(tokens, payload, uint64_t{payload_bytes} * 8, literal_root, dist_root, progress);
  } catch (const CheckFailure& failure) {
    outcome.failure = failure;
  }
  tokens.truncate(progress.whole);
  outcome.symbols = progress.decoded;
  outcome.bit = progress.pos;
  return outcome;
}

}  // namespace vrel
