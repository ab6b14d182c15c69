// Reading a table index back into the code map it describes; shared by
// HuffmanTree and index_codes, which run the checks on the outcome so that a
// failure names the function the caller called.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "huffman/huffman.h"
#include "huffman/table_index_layout.h"

namespace vrel::huffman_detail {

enum class IndexReadStatus {
  kOk,
  kPositionOutOfRange,  // a position field of max_data_number or more: damaged index
  kLengthsDecrease,     // code lengths decrease along table1
};

// Regenerates the codes of an index whose parameters and length the caller
// has checked. On a failure codes is incomplete.
IndexReadStatus read_index(std::string_view index, const IndexLayout& layout, IndexCodes& codes);

}  // namespace vrel::huffman_detail
