// Fuzz target: the decoding tree rebuilt from a table index.
//
// Byte 0 selects the mode, the rest is the data:
//   0: literal/length index (512, 23, 22): each data byte gives 8 index bits,
//      most significant first; the index is padded with '0' to its 5312 bits.
//   1: distance index (24, 15, 0), 448 bits, the same way; the tree is then
//      widened by DistanceTree as the block decoder does.
//   2: like 0 but each data byte is one index character as it stands (the
//      reader must cope with characters other than '0' and '1').
//   3: like 1, characters as they stand.
//   4, 5: code round trip for the literal/length (4) or distance (5)
//      alphabet: data bytes in pairs give a symbol and a count, the counts go
//      through HuffmanCodes, HuffmanIndex and HuffmanTree, and the tree must
//      hold exactly the codes that were indexed.
// Properties: no crash or sanitizer report; the round trip is exact.
#include <string>

#include "common/format.h"
#include "fuzz_common.h"
#include "huffman/huffman.h"
#include "vrel/block_codec.h"
#include "vrel/print_index.h"

namespace {

struct Alphabet {
  size_t max_data_number, code_bit, max_code_bit, index_bits, max_code_length;
};
constexpr Alphabet kLiteral{vrel::kLiteralAlphabet, vrel::kLiteralCodeBit, vrel::kLiteralMaxCodeBit,
                            vrel::kLiteralIndexBits, vrel::kLiteralMaxCodeLength};
constexpr Alphabet kDistance{vrel::kDistAlphabet, vrel::kDistCodeBit, vrel::kDistMaxCodeBit,
                             vrel::kDistIndexBits, vrel::kDistMaxCodeLength};

std::string index_from(std::string_view data, bool as_bits, size_t bits) {
  std::string index;
  for (char c : data) {
    if (index.size() >= bits) break;
    if (!as_bits) {
      index.push_back(c);
      continue;
    }
    for (int k = 7; k >= 0; --k)
      index.push_back(((static_cast<unsigned char>(c) >> k) & 1) ? '1' : '0');
  }
  index.resize(bits, '0');
  return index;
}

void collect(const vrel::MinHeapNode* node, const std::string& path, vrel::CodeMap& codes) {
  if (node == nullptr) return;
  if (!node->left && !node->right) {
    if (!codes.emplace(node->symbol, path).second) vrel_fuzz::broken("a symbol has two leaves");
    return;
  }
  collect(node->left.get(), path + '0', codes);
  collect(node->right.get(), path + '1', codes);
}

void tree_from_index(std::string_view data, const Alphabet& a, bool as_bits, bool widen) {
  const std::string index = index_from(data, as_bits, a.index_bits);
  std::unique_ptr<vrel::MinHeapNode> root;
  if (!vrel_fuzz::accepts([&] {
        root = vrel::HuffmanTree(index, a.max_data_number, a.code_bit, a.max_code_bit);
      })) {
    return;
  }
  vrel_fuzz::accepts(
      [&] { vrel::print_index(index, a.max_data_number, a.code_bit, a.max_code_bit); });
  if (widen) vrel_fuzz::accepts([&] { vrel::DistanceTree(root.get()); });
}

void round_trip(std::string_view data, const Alphabet& a) {
  vrel::CountMap counts;
  for (size_t i = 0; i + 1 < data.size(); i += 2) {
    const unsigned symbol =
        (static_cast<unsigned char>(data[i]) | (static_cast<unsigned char>(data[i + 1]) << 8)) %
        a.max_data_number;
    counts[static_cast<uint16_t>(symbol)] += 1 + (static_cast<unsigned char>(data[i + 1]) >> 1);
  }
  const vrel::CodeMap codes = vrel::HuffmanCodes(counts, a.max_code_length);
  if (codes.size() != counts.size()) vrel_fuzz::broken("HuffmanCodes lost a symbol");
  const std::string index =
      vrel::HuffmanIndex(codes, a.max_data_number, a.code_bit, a.max_code_bit);
  if (index.size() != a.index_bits) vrel_fuzz::broken("table index of the wrong length");
  const auto root = vrel::HuffmanTree(index, a.max_data_number, a.code_bit, a.max_code_bit);
  vrel::CodeMap rebuilt;
  collect(root.get(), "", rebuilt);
  if (rebuilt != codes) vrel_fuzz::broken("the decoding tree holds other codes than were indexed");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  vrel_fuzz::silence_stdout();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view rest = vrel_fuzz::view(data + 1, size - 1);
  switch (data[0] % 6) {
    case 0:
      tree_from_index(rest, kLiteral, true, false);
      break;
    case 1:
      tree_from_index(rest, kDistance, true, true);
      break;
    case 2:
      tree_from_index(rest, kLiteral, false, false);
      break;
    case 3:
      tree_from_index(rest, kDistance, false, true);
      break;
    case 4:
      round_trip(rest, kLiteral);
      break;
    case 5:
      round_trip(rest, kDistance);
      break;
  }
  return 0;
}
