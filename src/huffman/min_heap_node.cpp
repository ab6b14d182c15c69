// The code tree node: ownership of the children and the diagnostic dump.
//
// A node owns its children. The destructor frees the left subtree before the
// right one (members would otherwise go in reverse declaration order). print
// writes one line per leaf, left to right, so in ascending order of the codes
// read as strings: the symbol in decimal, a tab, ':', the path, a newline.
#include <iostream>

#include "huffman/huffman.h"

namespace vrel {

MinHeapNode::~MinHeapNode() {
  left.reset();
  right.reset();
}

void MinHeapNode::print(const std::string& prefix) const {
  if (left != nullptr) left->print(prefix + '0');
  if (right != nullptr) right->print(prefix + '1');
  if (left == nullptr && right == nullptr) {
    std::cout << static_cast<unsigned>(symbol) << '\t' << ':' << prefix << std::endl;
  }
}

}  // namespace vrel
