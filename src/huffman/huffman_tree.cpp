// HuffmanTree: the decoding tree described by a table index, and
// index_codes, the code map behind it.
//
// The regenerated codes are linked into a tree of MinHeapNode in ascending
// symbol order: a 0 digit leads left, a 1 digit right, missing nodes are
// created default-constructed (symbol 0xFFFF, freq 0), and the node at the
// end of a code takes the symbol. An index describing no code gives null.
// A damaged index (a position field beyond the alphabet, lengths decreasing
// along table1) or a view shorter than the index is rejected by a check.
#include "common/check.h"
#include "huffman/huffman.h"
#include "huffman/index_reader.h"

namespace vrel {

IndexCodes HuffmanTree(std::string_view index, size_t max_data_number, size_t code_bit,
                       size_t max_code_bit, CodesOnly) {
  const IndexLayout layout(max_data_number, code_bit, max_code_bit);
  max_code_bit = layout.max_code_bit;
  VREL_CHECK(layout.valid(), kTreeAlphabet);
  VREL_CHECK(index.size() >= layout.needed(), kTreeIndexShort);
  IndexCodes found;
  const auto status = huffman_detail::read_index(index, layout, found);
  VREL_CHECK(status != huffman_detail::IndexReadStatus::kPositionOutOfRange, kTreePositionRange);
  VREL_CHECK(status != huffman_detail::IndexReadStatus::kLengthsDecrease, kTreeLengthsDecrease);
  return found;
}

std::unique_ptr<MinHeapNode> HuffmanTree(std::string_view index, size_t max_data_number,
                                         size_t code_bit, size_t max_code_bit) {
  const IndexCodes found = HuffmanTree(index, max_data_number, code_bit, max_code_bit, CodesOnly{});
  if (found.empty) return nullptr;

  auto root = std::make_unique<MinHeapNode>();
  for (size_t symbol = 0; symbol < found.length.size(); ++symbol) {
    const unsigned len = found.length[symbol];
    if (len == 0) continue;
    MinHeapNode* node = root.get();
    for (unsigned k = len; k-- > 0;) {  // most significant digit first
      std::unique_ptr<MinHeapNode>& child =
          ((found.value[symbol] >> k) & 1u) == 0 ? node->left : node->right;
      if (child == nullptr) child = std::make_unique<MinHeapNode>();
      node = child.get();
    }
    node->symbol = static_cast<uint16_t>(symbol);
  }
  return root;
}

CodeMap index_codes(std::string_view index, size_t max_data_number, size_t code_bit,
                    size_t max_code_bit) {
  const IndexCodes found = HuffmanTree(index, max_data_number, code_bit, max_code_bit, CodesOnly{});
  return code_map_from_flat(found.length, found.value);
}

}  // namespace vrel
