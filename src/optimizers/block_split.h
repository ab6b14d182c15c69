// Block splits: BlockInfo, one block of a split with its statistics, and the
// given and simple splits, which cut the token stream every `length`
// literal/length symbols or at the lengths of a split value.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string_view>
#include <vector>

#include "optimizers/huffman_table.h"

namespace vrel {

// One block of a split.
struct BlockInfo {
  uint64_t end = 0;     // byte offset just past the block's last token
  uint64_t length = 0;  // nominal size in literal/length symbols
  HuffmanInfo huffman_info;
};

// Cut list: exclusive byte offsets of the blocks' ends.
std::vector<uint64_t> split_lz77(std::string_view tokens, const nlohmann::json& split,
                                 uint32_t length);
std::vector<BlockInfo> get_simple_split(std::string_view tokens, uint32_t length,
                                        const nlohmann::json& split);

}  // namespace vrel
