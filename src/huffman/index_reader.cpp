// Regenerates the code map of a table index.
//
// Code lengths come from table0 alone: entry j's position p (the number of
// codes shorter than j) gives length j to position p and j - 1 to the
// positions before it not yet settled; a no-code entry (position below the
// settled one, or position 0 with a code field that is not all '0') gives
// j - 1 to every later position and ends the scan; after a full scan the
// remaining positions get max_code_bit. Then the canonical codes are rebuilt
// in table1 order (each is the previous value + 1, shifted left by the growth
// in length) until a length is 0, the codes of a length run out, or table1
// repeats its last symbol (the filler).
#include "huffman/index_reader.h"

#include <vector>

namespace vrel::huffman_detail {

IndexReadStatus read_index(std::string_view index, const IndexLayout& layout, IndexCodes& codes) {
  const size_t n = layout.max_data_number;
  const size_t max_data_bit = layout.max_data_bit;
  std::vector<uint32_t> bit_lens(n, 0);

  size_t d = 0;  // first position not yet known to have a longer code
  size_t p = 0;  // last position value read
  bool ended = false;
  for (size_t j = 1; j <= layout.max_code_bit && !ended; ++j) {
    const char* entry = index.data() + (j - 1) * layout.entry_width;
    uint64_t position = 0;
    if (get_binary(entry + layout.code_bit, max_data_bit, position) > 0) p = position;
    const std::string_view code_field(entry, layout.code_bit);
    const bool no_code =
        p < d || (p == 0 && code_field.find_first_not_of('0') != std::string_view::npos);
    if (no_code) {
      for (size_t k = d + 1; k < n; ++k) bit_lens[k] = static_cast<uint32_t>(j - 1);
      ended = true;
    } else {
      if (p >= n) return IndexReadStatus::kPositionOutOfRange;
      for (size_t k = d; k < p; ++k) bit_lens[k] = static_cast<uint32_t>(j - 1);
      bit_lens[p] = static_cast<uint32_t>(j);
      d = p;
    }
  }
  if (!ended) {
    for (size_t k = d + 1; k < n; ++k) bit_lens[k] = static_cast<uint32_t>(layout.max_code_bit);
  }

  const size_t symbols = size_t{1} << max_data_bit;
  codes.length.assign(symbols, 0);
  codes.value.assign(symbols, 0);
  codes.empty = true;
  // Lengths are at most 32, so next and the shifts stay within 64 bits.
  uint64_t next = 0;
  uint32_t prev = 0;
  uint64_t prev_symbol = 0;
  for (size_t i = 0; i < n; ++i) {
    const uint32_t len = bit_lens[i];
    if (len == 0 || next >= (uint64_t{1} << len)) break;
    if (!(len >= prev)) return IndexReadStatus::kLengthsDecrease;
    const auto code = static_cast<uint32_t>(next << (len - prev));
    uint64_t symbol = 0;
    const size_t digits =
        get_binary(index.data() + layout.table1 + i * max_data_bit, max_data_bit, symbol);
    if (digits == 0) {
      if (i > 0) break;
      symbol = prev_symbol;
    } else if (i > 0 && symbol == prev_symbol) {
      break;  // the filler repeating the last symbol
    }
    prev_symbol = symbol;
    next = uint64_t{code} + 1;
    prev = len;
    codes.length[symbol] = static_cast<uint8_t>(len);
    codes.value[symbol] = code;
    codes.empty = false;
  }
  return IndexReadStatus::kOk;
}

}  // namespace vrel::huffman_detail
