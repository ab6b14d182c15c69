// HuffmanCodes: the length-limited canonical code of a count map.
//
// Every key of the count map gets a code, a count of 0 included. One or two
// symbols get '0' (smaller symbol) and '1'; from three symbols on the code
// comes from the flat builder (code_builder.cpp): natural lengths from a
// Huffman tree on the counts' low 32 bits taken as signed weights, ordered by
// the fixed introsort, then canonical assignment under the length limit.
#include <tuple>
#include <vector>

#include "common/check.h"
#include "huffman/code_builder.h"
#include "huffman/huffman.h"

namespace vrel {

namespace {
// Count maps up to this size are converted in stack buffers.
constexpr size_t kStackSymbols = 512;
}  // namespace

CodeMap HuffmanCodes(const CountMap& counts, size_t Max_code_length) {
  const size_t n = counts.size();
  uint16_t stack_symbols[kStackSymbols];
  int32_t stack_weights[kStackSymbols];
  uint32_t stack_lengths[kStackSymbols];
  uint32_t stack_values[kStackSymbols];
  std::vector<uint16_t> heap_symbols;
  std::vector<int32_t> heap_weights;
  std::vector<uint32_t> heap_lengths;
  std::vector<uint32_t> heap_values;
  uint16_t* symbols = stack_symbols;
  int32_t* weights = stack_weights;
  uint32_t* lengths = stack_lengths;
  uint32_t* values = stack_values;
  if (n > kStackSymbols) {
    heap_symbols.resize(n);
    heap_weights.resize(n);
    heap_lengths.resize(n);
    heap_values.resize(n);
    symbols = heap_symbols.data();
    weights = heap_weights.data();
    lengths = heap_lengths.data();
    values = heap_values.data();
  }
  size_t i = 0;
  for (const auto& [symbol, count] : counts) {
    symbols[i] = symbol;
    weights[i] = static_cast<int32_t>(static_cast<uint32_t>(count));
    ++i;
  }
  const bool room =
      huffman_detail::build_codes(symbols, weights, n, Max_code_length, lengths, values);
  VREL_CHECK(room, "value < 1 << Max_code_length");
  CodeMap codes;
  for (i = 0; i < n; ++i) {
    if (lengths[i] == huffman_detail::kNoCode) continue;
    auto it =
        codes.emplace_hint(codes.end(), std::piecewise_construct, std::forward_as_tuple(symbols[i]),
                           std::forward_as_tuple(lengths[i], '0'));
    write_code_digits(it->second.data(), values[i], lengths[i]);
  }
  return codes;
}

}  // namespace vrel
