// The plain payload coder: item by item through the token walk, each code
// taken from the flat tables as it is met and checked there, so that the
// first fault of the walk is the one reported. It handles every code length
// the flat tables hold (long codes bit by bit) and is the reference the fast
// coder (payload_fast.cpp) is tested against.
#include <stdexcept>

#include "common/check.h"
#include "common/format.h"
#include "lz77/token_walk.h"
#include "optimizers/dist_code.h"
#include "vrel/bit_writer.h"
#include "vrel/block_layout.h"
#include "vrel/flat_codes.h"
#include "vrel/payload_coder.h"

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

uint64_t code_payload_plain(std::string& block, std::string_view istr, const FlatCodes& codes,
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

}  // namespace vrel
