// Plain literal versions of the block statistics and the merge search, the
// oracle for the module's fast forms: ordered maps, a cost walk over the
// tokens with map lookups, and the merge passes written step by step.
#pragma once

#include <string_view>
#include <vector>

#include "optimizers/best_split.h"
#include "optimizers/block_split.h"
#include "optimizers/huffman_table.h"

namespace vrel::testing {

HuffmanInfo reference_table(std::string_view tokens);
HuffmanInfo reference_table(std::string_view tokens, const HuffmanInfo& a, const HuffmanInfo& b);

bool reference_best_try(const HuffmanInfo& merged, const HuffmanInfo& current, BlockIter first,
                        BlockIter last);
bool reference_most_try(const HuffmanInfo& merged, const HuffmanInfo& current, BlockIter first,
                        BlockIter last);

std::vector<BlockInfo> reference_simple_split(std::string_view tokens, uint32_t length);
bool reference_greedy_append(std::vector<BlockInfo>& blocks, std::string_view tokens,
                             const AcceptFn& accept);
std::vector<BlockInfo> reference_best_split(std::string_view tokens);

bool same_info(const HuffmanInfo& a, const HuffmanInfo& b);
bool same_split(const std::vector<BlockInfo>& a, const std::vector<BlockInfo>& b);

}  // namespace vrel::testing
