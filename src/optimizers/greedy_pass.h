// One greedy merge pass (tolerance 0), independent of how block statistics
// are held. Walking the split in order, a current block starts as a copy of
// the start block and absorbs the following blocks one at a time while the
// merged nominal length stays within 512 x 4096 symbols and the predicate
// accepts the candidate; the first rejection ends the current block, and the
// rejected block starts the next one. Candidates are immutable records shared
// by pointer, so accepting one makes it the current block without a copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "common/format.h"

namespace vrel {

// Blocks [first, last) of the split become one block: merged holds the last
// accepted candidate, or is null when the start block absorbed nothing.
template <class Record>
struct MergeGroup {
  size_t first;
  size_t last;
  std::shared_ptr<const Record> merged;
};

// block_at(i) gives block i of n (with members end and length);
// merge(pos, current, next) builds the candidate of current followed by next,
// current starting at byte pos, or gives null for a pair known to be
// rejected; accept(candidate, current, i) decides on the candidate that
// appends block i.
template <class Record, class BlockAt, class Merge, class Accept>
std::vector<MergeGroup<Record>> plan_greedy_pass(size_t n, const BlockAt& block_at,
                                                 const Merge& merge, const Accept& accept) {
  std::vector<MergeGroup<Record>> groups;
  uint64_t pos = 0;
  size_t start = 0;
  while (start < n) {
    const Record* current = &block_at(start);
    std::shared_ptr<const Record> merged;
    size_t next = start + 1;
    for (; next < n; ++next) {
      const Record& block = block_at(next);
      if (current->length + block.length > kMaxBlockSymbols) break;
      std::shared_ptr<const Record> candidate = merge(pos, *current, block);
      if (candidate == nullptr || !accept(*candidate, *current, next)) break;
      merged = std::move(candidate);
      current = merged.get();
    }
    pos = current->end;
    groups.push_back({start, next, std::move(merged)});
    start = next;
  }
  return groups;
}

}  // namespace vrel
