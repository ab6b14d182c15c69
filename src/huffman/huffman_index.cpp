// HuffmanIndex: writes a code map as its fixed-size table index.
//
// The codes are ordered by value (as 32-bit signed numbers). table0 entry j
// holds the first j characters of the first code of length >= j, left-padded
// with '0' to code_bit characters, and its position in that order; when no
// code is that long it is a no-code entry: code_bit - j '0', j '1' and an
// all-'0' position. table1 lists the symbols in value order, the last one
// repeated to fill max_data_number fields. For canonical codes this is all a
// decoder needs: a position is the number of shorter codes, and each code
// follows from its predecessor.
#include <algorithm>
#include <ostream>
#include <vector>

#include "common/check.h"
#include "common/console.h"
#include "huffman/heap_sort.h"
#include "huffman/huffman.h"
#include "huffman/table_index_layout.h"

namespace vrel {

namespace {

struct OrderedCode {
  int32_t value;  // the code read as a base-2 number, in 32-bit signed arithmetic
  uint16_t symbol;
  const std::string* code;
};

int32_t code_value(const std::string& code) {
  uint32_t v = 0;
  for (char c : code) v = (v << 1) | (c == '1' ? 1u : 0u);
  return static_cast<int32_t>(v);
}

}  // namespace

std::string HuffmanIndex(const CodeMap& codes, size_t max_data_number, size_t code_bit,
                         size_t max_code_bit) {
  const IndexLayout layout(max_data_number, code_bit, max_code_bit);
  max_code_bit = layout.max_code_bit;
  VREL_CHECK(layout.valid(), kIndexAlphabet);
  const size_t max_data_bit = layout.max_data_bit;

  const size_t size = codes.size();
  VREL_CHECK(size <= max_data_number, kIndexTooManySymbols);
  std::vector<OrderedCode> order_codes;
  order_codes.reserve(size);
  for (const auto& [symbol, code] : codes) {
    order_codes.push_back(OrderedCode{code_value(code), symbol, &code});
  }
  if (size >= 2) {
    huffman_detail::intro_sort(
        order_codes.data(), size,
        [](const OrderedCode& a, const OrderedCode& b) { return a.value < b.value; });
    const size_t longest = order_codes[size - 1].code->size();
    if (!(longest <= max_code_bit)) {
      console() << "max_code_bit = " << max_code_bit << ";size = " << longest << std::endl;
    }
    VREL_CHECK(longest <= max_code_bit, kIndexCodeTooLong);
  }

  std::string index(layout.total, '0');
  size_t i = 0;
  for (size_t j = 1; j <= max_code_bit; ++j) {
    while (i < size && order_codes[i].code->size() < j) ++i;
    char* entry = index.data() + (j - 1) * layout.entry_width;
    char* field = entry + (code_bit - j);  // the last j characters of the code field
    if (i < size) {
      order_codes[i].code->copy(field, j);
      huffman_detail::put_binary(entry + code_bit, i, max_data_bit);
    } else {
      std::fill(field, field + j, '1');  // no-code entry, position all '0'
    }
  }
  for (size_t k = 0; k < max_data_number && size > 0; ++k) {
    const OrderedCode& entry = order_codes[k < size ? k : size - 1];
    huffman_detail::put_binary(index.data() + layout.table1 + k * max_data_bit, entry.symbol,
                               max_data_bit);
  }
  return index;
}

}  // namespace vrel
