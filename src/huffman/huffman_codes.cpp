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

CodeMap HuffmanCodes(const CountMap& counts, size_t Max_code_length) {
  const size_t n = counts.size();
  huffman_detail::CodeWork work(n);
  uint16_t* symbols = work.symbols;
  int32_t* weights = work.weights;
  uint32_t* lengths = work.lengths;
  uint32_t* values = work.values;
  size_t i = 0;
  for (const auto& [symbol, count] : counts) {
    symbols[i] = symbol;
    weights[i] = static_cast<int32_t>(static_cast<uint32_t>(count));
    ++i;
  }
  const bool room =
      huffman_detail::build_codes(symbols, weights, n, Max_code_length, lengths, values);
  VREL_CHECK(room, kCodeValueOverflow);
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
