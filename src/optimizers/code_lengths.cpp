// Code lengths from flat 32-bit counts, as the search holds them: the lengths
// of the codes HuffmanCodes gives the symbols with a non-zero count, computed
// by the flat code builder without building a code map.
#include <algorithm>

#include "huffman/huffman.h"
#include "optimizers/block_stats.h"

namespace vrel {

namespace {

template <size_t N>
void lengths_of(const std::array<uint32_t, N>& counts, size_t max_length,
                std::array<uint8_t, N>& lengths, HeapMoves moves = HeapMoves::kBranch) {
  std::array<uint64_t, N> wide;
  std::copy(counts.begin(), counts.end(), wide.begin());
  HuffmanLengthsFlat(wide, max_length, lengths, moves);
}

}  // namespace

void literal_code_lengths(const std::array<uint32_t, kSymbolLimit>& counts, LiteralLengths& lengths,
                          HeapMoves moves) {
  lengths_of(counts, kLiteralMaxCodeLength, lengths, moves);
}

void dist_code_lengths(const std::array<uint32_t, kDistCodeCount>& counts, DistLengths& lengths) {
  lengths_of(counts, kDistMaxCodeLength, lengths);
}

}  // namespace vrel
