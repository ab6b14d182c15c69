// The most-effort split search: greedy merges of a split of block-unit blocks,
// first under best_try, then under most_try, each repeated until a pass
// merges nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "optimizers/block_split.h"

namespace vrel {

using BlockIter = std::vector<BlockInfo>::const_iterator;
// Acceptance predicate of a merge: (candidate, current, first, last).
using AcceptFn = std::function<bool(const HuffmanInfo&, const HuffmanInfo&, BlockIter, BlockIter)>;

std::vector<BlockInfo> get_best_split(std::string_view tokens);

// Tests: the search runs the code builder's heap one way (nothing: the way
// timing its first prices picks). The split is the same either way.
void set_search_heap_moves(std::optional<HeapMoves> moves);

// One greedy pass over blocks with any predicate; true when it merged blocks
// and more than one remains. tolerance must be 0 (a pass across a rejected
// block is not defined). This is the documented merge step of the split
// search; get_best_split runs the same pass (greedy_pass.h) over flat
// statistics instead, for speed. Its users are the optimizer tests, which
// check it and get_best_split against the same reference pass.
bool opt_greedy_append(std::vector<BlockInfo>& blocks, std::string_view tokens,
                       const AcceptFn& accept, uint32_t tolerance);

// The two merge criteria; first..last are the blocks appended by the merge.
bool best_try(const HuffmanInfo& merged, const HuffmanInfo& current, BlockIter first,
              BlockIter last);
bool most_try(const HuffmanInfo& merged, const HuffmanInfo& current, BlockIter first,
              BlockIter last);

}  // namespace vrel
