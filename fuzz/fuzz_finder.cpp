// Fuzz target: the compressor's hash-chain match finder against the
// exhaustive scan, position by position.
//
// Input: four parameter bytes, then the data.
//   byte 0: alphabet; the data bytes are taken modulo 1 + (byte 0 & 7)
//           letters (ties, runs and long repeats are then frequent), or
//           kept as they are when bit 3 is set.
//   byte 1: Max_Length, 3 + byte 1 (capped at 258).
//   byte 2: Max_Offset, one of a few window sizes around the edges of the
//           ring (1, 2, 3, 7, 8, 100, 4095, 4096) chosen by its low bits;
//           its high bits double the data (a repeat at every distance).
//   byte 3: where the parse starts, as a fraction of the data (the window
//           before it is given to the finder), and the stepping: bit 0
//           searches every position instead of skipping matched bytes,
//           bit 1 rebases stored positions as early as allowed.
// Properties: at every position the finder returns the scan's length and,
// for a match, its distance.
#include <algorithm>
#include <bit>
#include <string>

#include "fuzz_common.h"
#include "lz77/lz77.h"
#include "lz77/match_chains.h"

namespace {

constexpr size_t kParameterBytes = 4;
// Longer data only slow the scan down: the window edge is reached well before.
constexpr size_t kMaxData = 5000;
constexpr int32_t kWindows[] = {1, 2, 3, 7, 8, 100, 4095, 4096};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using vrel::lz77_detail::MatchChains;
  if (size < kParameterBytes) return 0;
  const uint32_t letters = 1 + (data[0] & 7);
  const bool raw = (data[0] & 8) != 0;
  const int32_t max_length = std::min<int32_t>(3 + data[1], vrel::MAX_LA_SIZE);
  const int32_t max_offset = kWindows[data[2] & 7];
  const bool doubled = (data[2] & 0x80) != 0;
  const bool every_position = (data[3] & 1) != 0;
  const bool early_rebase = (data[3] & 2) != 0;

  std::string text;
  for (size_t i = kParameterBytes; i < size; ++i) {
    text += static_cast<char>(raw ? data[i] : 'a' + data[i] % letters);
  }
  if (doubled) text += text;
  text.resize(std::min(text.size(), kMaxData));
  if (text.size() < MatchChains::kLongKey) return 0;
  // An exactly sized copy, so that a read past the end is reported.
  const vrel_fuzz::ExactCopy copy(text);
  const auto* input = reinterpret_cast<const unsigned char*>(copy.view().data());
  const uint64_t length = text.size();
  const uint64_t end = length - MatchChains::kLongKey + 1;
  const uint64_t start = std::min<uint64_t>(end - 1, (data[3] >> 2) * length / 64);
  const uint32_t rebase_at = early_rebase
                                 ? 2 * std::bit_ceil(2 * static_cast<uint32_t>(max_offset) + 2)
                                 : MatchChains::kDefaultRebaseAt;

  MatchChains finder(input, length, max_length, max_offset, start, rebase_at);
  while (finder.position() < end) {
    const uint64_t pos = finder.position();
    uint32_t distance = 0;
    uint32_t found = finder.find(distance);
    if (found < static_cast<uint32_t>(vrel::MIN_LA_SIZE)) found = 1;
    uint16_t offset = 0;
    const int32_t history = static_cast<int32_t>(std::min<uint64_t>(pos, max_offset));
    const int32_t expected =
        vrel::best_length_offset(offset, input + pos, length - pos, history, max_length);
    if (static_cast<int32_t>(found) != expected) vrel_fuzz::broken("the match length differs");
    if (expected > 1 && distance != offset) vrel_fuzz::broken("the match distance differs");
    if (every_position || found == 1) {
      finder.insert_one();
    } else {
      finder.insert_until(std::min<uint64_t>(pos + found, end));
    }
  }
  return 0;
}
