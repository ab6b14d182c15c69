// The tree walk that records the path of every leaf as its code.
//
// A node with a real symbol (not 0xFFFF) records prefix as its code,
// inserting or overwriting; then the walk goes on into the left child with
// '0' appended and into the right child with '1' appended.
#include "huffman/huffman.h"

namespace vrel {

void storeCodes(CodeMap& codes, const MinHeapNode* node, const std::string& prefix) {
  if (node == nullptr) return;
  if (node->symbol != kNoSymbol) codes[node->symbol] = prefix;
  storeCodes(codes, node->left.get(), prefix + '0');
  storeCodes(codes, node->right.get(), prefix + '1');
}

}  // namespace vrel
