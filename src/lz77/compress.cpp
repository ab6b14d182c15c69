// The greedy LZ77 compressor: at every position the longest match of at least
// three bytes within the last Max_Offset bytes (nearest among equals, capped
// at Max_Length and the bytes left), else a literal; never a lazy choice.
//
// Tokens: a literal is its byte value; a match is the length token L + 253
// and then the distance; the end marker is 256 and then Max_Offset + 1.
// The hash-chain finder serves every position that still has the eight
// bytes of its longest key ahead; the last few positions use the exhaustive
// scan. Both choose the same pair at every position, so the stream is the
// one of the exhaustive scan alone. Every match is compared with the bytes it
// repeats before it is written.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "common/check.h"
#include "lz77/lz77.h"
#include "lz77/match_chains.h"
#include "lz77/parallel_parse.h"
#include "lz77/token_writer.h"
#include "progress/progress.h"

namespace vrel {

namespace {
std::string statistics_line(int64_t literals, int64_t matches) {
  constexpr int64_t kLiteralBits = 9;
  constexpr int64_t kMatchBits = 21;
  const int64_t estimate = (kLiteralBits * literals + kMatchBits * matches) / 8;
  return "c-token: " + std::to_string(literals) + ", m-token: " + std::to_string(matches) +
         ", lz77 information entropy: " + std::to_string(estimate) + " Byte\n";
}
}  // namespace

std::string compress(std::ostream& out, std::string_view istr, int32_t Max_Length,
                     int32_t Max_Offset) {
  VREL_CHECK(Max_Length <= MAX_LA_SIZE && Max_Length >= MIN_LA_SIZE, kCompressLengthLimit);
  VREL_CHECK(Max_Offset <= MAX_SB_SIZE && Max_Offset >= MIN_SB_SIZE, kCompressWindowLimit);

  const auto* input = reinterpret_cast<const unsigned char*>(istr.data());
  const uint64_t size = istr.size();
  if (lz77_detail::parallel_parse_pays(size, Max_Offset)) {
    const lz77_detail::ItemCounts counts =
        lz77_detail::parallel_parse(out, input, size, Max_Length, Max_Offset);
    return statistics_line(counts.literals, counts.matches);
  }
  // Positions below chains_end have the finder's key bytes ahead of them.
  constexpr uint64_t kAhead = lz77_detail::MatchChains::kLongKey;
  const uint64_t chains_end = size >= kAhead ? size - kAhead + 1 : 0;
  std::unique_ptr<lz77_detail::MatchChains> chains;
  if (Max_Offset > 0 && chains_end > 0) {
    chains = std::make_unique<lz77_detail::MatchChains>(input, size, Max_Length, Max_Offset);
  }

  lz77_detail::TokenWriter writer(out);
  int64_t literals = 0;
  int64_t matches = 0;
  // Checks the item found at pos.
  auto check = [&](uint64_t pos, int32_t length, uint16_t offset) {
    const uint64_t data_size = size - pos;
    VREL_CHECK(length != 0 && length != 2 && static_cast<uint64_t>(length) <= data_size &&
                   length <= Max_Length,
               kCompressMatchLength);
    if (length == 1) {
      VREL_CHECK(offset == 0, kCompressLiteralOffset);
    } else {
      VREL_CHECK(offset != 0, kCompressMatchOffset);
      // The match must really repeat earlier bytes of the window. Every later
      // CRC is computed from the tokens, so this is the one place where a
      // wrong match could still be caught before it costs data.
      VREL_CHECK(offset <= std::min<uint64_t>(pos, static_cast<uint64_t>(Max_Offset)) &&
                     std::memcmp(input + pos, input + pos - offset, length) == 0,
                 kCompressMatchBytes);
    }
  };
  // Checks and writes the item found at pos.
  auto emit = [&](uint64_t pos, int32_t length, uint16_t offset) {
    check(pos, length, offset);
    if (length == 1) {
      writer.put(input[pos]);
      ++literals;
    } else {
      writer.put(static_cast<uint16_t>(length + kLengthTokenBias));
      writer.put(offset);
      ++matches;
    }
  };

  uint64_t pos = 0;
  if (chains) {
    // A stretch of positions at a time, in a loop that keeps the parse in
    // registers and writes its tokens in place in the writer's buffer: at
    // most one per byte, and the last item may reach Max_Length - 1 bytes
    // past the stretch.
    constexpr uint64_t kStretch = lz77_detail::TokenWriter::kRoomTokens / 2;
    constexpr size_t kRoom = kStretch + MAX_LA_SIZE;
    static_assert(kRoom <= lz77_detail::TokenWriter::kRoomTokens);
    using lz77_detail::TokenWriter;
    while (pos < chains_end) {
      const uint64_t start = pos;
      const uint64_t stop = std::min(chains_end, pos + kStretch);
      uint16_t* const first = writer.room(kRoom);
      uint16_t* next = first;
      int64_t stretch_literals = 0;
      while (pos < stop) {
        uint32_t distance = 0;
        const uint32_t found = chains->find(distance);
        if (found >= static_cast<uint32_t>(MIN_LA_SIZE)) {
          check(pos, static_cast<int32_t>(found), static_cast<uint16_t>(distance));
          *next++ = TokenWriter::word(static_cast<uint16_t>(found + kLengthTokenBias));
          *next++ = TokenWriter::word(static_cast<uint16_t>(distance));
          // Every string of the window must be in the chains, also those a match skips.
          pos += found;
          chains->insert_until(std::min(pos, chains_end));
        } else {
          check(pos, 1, 0);
          *next++ = TokenWriter::word(input[pos]);
          ++stretch_literals;
          chains->insert_one();
          ++pos;
        }
      }
      writer.commit(next);
      literals += stretch_literals;
      matches += (next - first - stretch_literals) / 2;
      progress_add(pos - start);
    }
  }
  uint64_t counted = pos;
  while (pos < size) {
    // The window: the last Max_Offset bytes, or all so far while fewer.
    const int32_t history = static_cast<int32_t>(std::min<uint64_t>(pos, Max_Offset));
    uint16_t offset = 0;
    const int32_t length = best_length_offset(offset, input + pos, size - pos, history, Max_Length);
    emit(pos, length, offset);
    pos += static_cast<uint64_t>(length);
  }
  progress_add(size - counted);
  writer.put(kFirstLengthToken);
  writer.put(static_cast<uint16_t>(Max_Offset + 1));
  writer.flush();
  return statistics_line(literals, matches);
}

}  // namespace vrel
