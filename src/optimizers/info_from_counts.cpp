// The full statistics record of a stretch from its flat counts: the count
// maps hold exactly the symbols that occur, the code maps are those
// HuffmanCodes builds from them (15-bit limit for distance codes, 22 for
// literal/length symbols), and the payload is priced from counts and code
// lengths; the sizes alone need only the lengths.
#include "huffman/huffman.h"
#include "optimizers/block_stats.h"

namespace vrel {

namespace {

template <size_t N>
CountMap nonzero_counts(const std::array<uint64_t, N>& counts) {
  CountMap map;
  for (size_t s = 0; s < N; ++s)
    if (counts[s] != 0) map.emplace_hint(map.end(), static_cast<uint16_t>(s), counts[s]);
  return map;
}

}  // namespace

HuffmanInfo info_from_counts(const FlatCounts<uint64_t>& counts, uint32_t origin_size) {
  HuffmanInfo info;
  info.origin_size = origin_size;
  info.dist_freq = nonzero_counts(counts.dist);
  info.literal_freq = nonzero_counts(counts.literal);
  LiteralLengths literal_lengths;
  DistLengths dist_lengths;
  std::array<uint32_t, kSymbolLimit> literal_values;
  std::array<uint32_t, kDistCodeCount> dist_values;
  HuffmanCodesFlat(counts.dist, kDistMaxCodeLength, dist_lengths, dist_values);
  HuffmanCodesFlat(counts.literal, kLiteralMaxCodeLength, literal_lengths, literal_values);
  info.dist_codes = code_map_from_flat(dist_lengths, dist_values);
  info.literal_codes = code_map_from_flat(literal_lengths, literal_values);
  info.payload_size = payload_bytes(counts, literal_lengths, dist_lengths);
  return info;
}

HuffmanInfo sizes_from_counts(const FlatCounts<uint64_t>& counts, uint32_t origin_size) {
  HuffmanInfo info;
  info.origin_size = origin_size;
  LiteralLengths literal_lengths;
  DistLengths dist_lengths;
  HuffmanLengthsFlat(counts.dist, kDistMaxCodeLength, dist_lengths);
  HuffmanLengthsFlat(counts.literal, kLiteralMaxCodeLength, literal_lengths);
  info.payload_size = payload_bytes(counts, literal_lengths, dist_lengths);
  return info;
}

}  // namespace vrel
