// Block splits: BlockInfo, one block of a split with its statistics, and the
// given and simple splits, which cut the token stream every `length`
// literal/length symbols or at the lengths of a split (the split file's
// values in order, optimizers/split_length.h, then `length` once they are
// used up).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "optimizers/huffman_table.h"
#include "optimizers/split_length.h"

namespace vrel {

// One block of a split.
struct BlockInfo {
  uint64_t end = 0;     // byte offset just past the block's last token
  uint64_t length = 0;  // nominal size in literal/length symbols
  HuffmanInfo huffman_info;
  // False when only the sizes of huffman_info (origin_size, payload_size) were
  // kept: its counts and codes are then those of HuffmanTable of the block's
  // tokens, to be computed again where needed.
  bool codes_kept = true;
};

// Which blocks of a split keep their counts and codes. Those of a block take
// up to some 64 KiB whatever its length, far more than the tokens of a short
// block: a split into many short blocks that kept them all would need memory
// many times the token stream's.
enum class KeptCodes { kAll, kLongBlocks };
// Blocks of at least this many tokens keep their codes under kLongBlocks (the
// codes then cost at most a few percent of the block's tokens).
inline constexpr uint64_t kKeptCodesMinTokens = uint64_t{1} << 20;

// Cut list: exclusive byte offsets of the blocks' ends.
std::vector<uint64_t> split_lz77(std::string_view tokens, std::span<const SplitLength> split,
                                 uint32_t length);
std::vector<BlockInfo> get_simple_split(std::string_view tokens, uint32_t length,
                                        std::span<const SplitLength> split,
                                        KeptCodes kept = KeptCodes::kAll);

}  // namespace vrel
