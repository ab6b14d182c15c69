// HuffmanCodesFlat / HuffmanLengthsFlat: HuffmanCodes on a flat count array.
//
// Symbol s is index s; a zero count means the symbol is absent. The present
// symbols, in ascending order, go through the same builder as HuffmanCodes,
// so lengths and values agree with its code map exactly. Buffers are on the
// stack for alphabets up to 512 symbols (both block alphabets).
#include <algorithm>
#include <vector>

#include "common/check.h"
#include "huffman/code_builder.h"
#include "huffman/huffman.h"

namespace vrel {

namespace {

constexpr size_t kFlatMaxLength = 32;

// Builds the flat code, the values only when kWithValues. Returns false on a
// failed room check.
template <bool kWithValues, typename Store>
bool build_flat(std::span<const uint64_t> counts, size_t Max_code_length, Store store,
                HeapMoves moves = HeapMoves::kBranch) {
  const size_t n = counts.size();
  huffman_detail::CodeWork work(n);
  uint16_t* symbols = work.symbols;
  int32_t* weights = work.weights;
  uint32_t* lengths = work.lengths;
  uint32_t* values = work.values;
  size_t present = 0;
  for (size_t s = 0; s < n; ++s) {
    if (counts[s] == 0) continue;
    symbols[present] = static_cast<uint16_t>(s);
    weights[present] = static_cast<int32_t>(static_cast<uint32_t>(counts[s]));
    ++present;
  }
  if (!huffman_detail::build_codes(symbols, weights, present, Max_code_length, lengths,
                                   kWithValues ? values : nullptr, moves)) {
    return false;
  }
  for (size_t i = 0; i < present; ++i) store(symbols[i], lengths[i], kWithValues ? values[i] : 0);
  return true;
}

}  // namespace

void HuffmanCodesFlat(std::span<const uint64_t> counts, size_t Max_code_length,
                      std::span<uint8_t> lengths, std::span<uint32_t> values) {
  VREL_CHECK(Max_code_length <= kFlatMaxLength, kFlatCodeLimit);
  VREL_CHECK(counts.size() < kNoSymbol && lengths.size() >= counts.size() &&
                 values.size() >= counts.size(),
             kFlatCodeSizes);
  std::fill(lengths.begin(), lengths.begin() + counts.size(), 0);
  std::fill(values.begin(), values.begin() + counts.size(), 0);
  const bool room =
      build_flat<true>(counts, Max_code_length, [&](uint16_t s, uint32_t length, uint32_t value) {
        lengths[s] = static_cast<uint8_t>(length);
        values[s] = value;
      });
  VREL_CHECK(room, kCodeValueOverflow);
}

void HuffmanLengthsFlat(std::span<const uint64_t> counts, size_t Max_code_length,
                        std::span<uint8_t> lengths, HeapMoves moves) {
  VREL_CHECK(Max_code_length <= kFlatMaxLength, kFlatCodeLimit);
  VREL_CHECK(counts.size() < kNoSymbol && lengths.size() >= counts.size(), kFlatLengthSizes);
  std::fill(lengths.begin(), lengths.begin() + counts.size(), 0);
  const bool room = build_flat<false>(
      counts, Max_code_length,
      [&](uint16_t s, uint32_t length, uint32_t) { lengths[s] = static_cast<uint8_t>(length); },
      moves);
  VREL_CHECK(room, kCodeValueOverflow);
}

}  // namespace vrel
