// best_try and most_try: the acceptance predicates of the merge search.
// best_try (ratio criterion) accepts a merge whose coded bytes per
// uncompressed byte are no worse than those of the current block and of every
// appended block; most_try (size criterion) accepts a merge that is strictly
// smaller than its parts coded apart, each block paying its 736-byte header.
#include "optimizers/merge_predicates.h"

#include "optimizers/best_split.h"
#include "optimizers/huffman_table.h"

namespace vrel {

bool best_try(const HuffmanInfo& merged, const HuffmanInfo& current, BlockIter first,
              BlockIter last) {
  if (merged.origin_size == 0) return false;
  const uint64_t ratio = merged_ratio(merged.origin_size, merged.payload_size);
  if (!part_allows_ratio(current.origin_size, current.payload_size, ratio)) return false;
  for (BlockIter block = first; block != last; ++block) {
    const HuffmanInfo& part = block->huffman_info;
    if (!part_allows_ratio(part.origin_size, part.payload_size, ratio)) return false;
  }
  return true;
}

bool most_try(const HuffmanInfo& merged, const HuffmanInfo& current, BlockIter first,
              BlockIter last) {
  uint32_t apart = current.payload_size;
  for (BlockIter block = first; block != last; ++block)
    apart += coded_bytes(block->huffman_info.payload_size);
  return merged.payload_size < apart;
}

}  // namespace vrel
