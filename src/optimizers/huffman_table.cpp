// HuffmanTable: the statistics of a stretch of tokens, either by counting its
// items or by combining the statistics of two adjacent stretches.
//
// The payload size is exact: every item costs the code length of its symbol,
// a match or the end marker also the code length of its distance code plus
// its extra bits, and the block pads its bits to whole 64-bit words. The
// counts are the counts of exactly the items the block encoder codes (both
// walks stop after the end marker), so the cost is computed from the counts in
// time proportional to the two alphabets instead of walking the tokens again.
// In the combining form the tokens are therefore not read at all: the caller
// guarantees they are the stretch of a followed by the stretch of b.
#include "optimizers/huffman_table.h"

#include "common/check.h"
#include "common/format.h"
#include "huffman/huffman.h"
#include "optimizers/block_stats.h"

namespace vrel {

namespace {

// Adds a count map to flat counts; false when it holds a zero count or a
// symbol beyond the alphabet (which only hand-made records can), since the
// flat form cannot represent such members.
template <size_t N>
bool add_flat(const CountMap& map, std::array<uint64_t, N>& flat) {
  for (const auto& [symbol, count] : map) {
    if (count == 0 || symbol >= N) return false;
    flat[symbol] += count;
  }
  return true;
}

// The general form on count maps: every key is a member of its alphabet.
HuffmanInfo combine_maps(const HuffmanInfo& a, const HuffmanInfo& b) {
  HuffmanInfo info;
  info.origin_size = a.origin_size + b.origin_size;
  info.literal_freq = a.literal_freq;
  for (const auto& [symbol, count] : b.literal_freq) info.literal_freq[symbol] += count;
  info.dist_freq = a.dist_freq;
  for (const auto& [code, count] : b.dist_freq) info.dist_freq[code] += count;
  info.dist_codes = HuffmanCodes(info.dist_freq, kDistMaxCodeLength);
  info.literal_codes = HuffmanCodes(info.literal_freq, kLiteralMaxCodeLength);
  uint64_t bits = 0;
  for (const auto& [symbol, count] : info.literal_freq)
    bits += count * info.literal_codes.at(symbol).size();
  for (const auto& [code, count] : info.dist_freq)
    bits += count * (info.dist_codes.at(code).size() + dist_extra_bits(code));
  info.payload_size = payload_bytes_of_bits(static_cast<uint32_t>(bits));
  return info;
}

}  // namespace

HuffmanInfo HuffmanTable(std::string_view tokens) {
  FlatCounts<uint64_t> counts;
  const uint32_t origin_size = HuffmanTable(tokens, counts);
  return info_from_counts(counts, origin_size);
}

HuffmanInfo HuffmanSizes(std::string_view tokens) {
  FlatCounts<uint64_t> counts;
  const uint32_t origin_size = HuffmanTable(tokens, counts);
  return sizes_from_counts(counts, origin_size);
}

HuffmanInfo HuffmanTable(std::string_view tokens, const HuffmanInfo& a, const HuffmanInfo& b) {
  VREL_CHECK(tokens.size() % 2 == 0, kStatsOddLength);
  FlatCounts<uint64_t> counts;
  if (add_flat(a.literal_freq, counts.literal) && add_flat(b.literal_freq, counts.literal) &&
      add_flat(a.dist_freq, counts.dist) && add_flat(b.dist_freq, counts.dist)) {
    return info_from_counts(counts, a.origin_size + b.origin_size);
  }
  return combine_maps(a, b);
}

}  // namespace vrel
