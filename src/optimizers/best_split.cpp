// get_best_split: the most-effort split search. It starts from blocks of 4096
// symbols and runs greedy merge passes, first with the ratio criterion
// (best_try) until a pass changes nothing, then with the size criterion
// (most_try) likewise.
//
// The search prices thousands of candidates, so it holds block statistics in
// flat form: counts in arrays indexed by symbol, and the exact payload size
// computed from the merged counts and the code lengths of the codes that
// HuffmanCodes would build (a candidate's payload depends on nothing else).
// The decisions therefore equal those made on full records; the full records
// (count maps and code maps) are built only for the blocks of the result.
#include <algorithm>
#include <memory>

#include "optimizers/block_stats.h"
#include "optimizers/greedy_pass.h"
#include "optimizers/merge_predicates.h"
#include "optimizers/optimizers.h"

namespace vrel {

namespace {

// Statistics of a block of the search; a block never exceeds 512 x 4096
// symbols, so 32-bit counts suffice.
struct FlatBlock {
  uint64_t end = 0;
  uint64_t length = 0;
  uint32_t origin_size = 0;
  uint32_t payload_size = 0;
  FlatCounts<uint32_t> counts;
};
using FlatBlockPtr = std::shared_ptr<const FlatBlock>;

uint32_t price(const FlatCounts<uint32_t>& counts) {
  LiteralLengths literal_lengths;
  DistLengths dist_lengths;
  literal_code_lengths(counts.literal, literal_lengths);
  dist_code_lengths(counts.dist, dist_lengths);
  return payload_bytes(counts, literal_lengths, dist_lengths);
}

// The starting split: the simple split with 4096-symbol blocks.
std::vector<FlatBlockPtr> starting_blocks(std::string_view tokens) {
  const std::vector<uint64_t> cuts = split_lz77(tokens, nlohmann::json(), kBlockUnit);
  std::vector<FlatBlockPtr> blocks;
  blocks.reserve(cuts.size());
  uint64_t start = 0;
  for (const uint64_t end : cuts) {
    auto block = std::make_shared<FlatBlock>();
    block->end = end;
    block->length = kBlockUnit;
    block->origin_size = HuffmanTable(tokens.substr(start, end - start), block->counts);
    block->payload_size = price(block->counts);
    blocks.push_back(std::move(block));
    start = end;
  }
  return blocks;
}

FlatBlockPtr merge_blocks(const FlatBlock& current, const FlatBlock& next) {
  auto merged = std::make_shared<FlatBlock>();
  merged->end = next.end;
  merged->length = current.length + next.length;
  merged->origin_size = current.origin_size + next.origin_size;
  for (size_t s = 0; s < kSymbolLimit; ++s)
    merged->counts.literal[s] = current.counts.literal[s] + next.counts.literal[s];
  for (unsigned c = 0; c < kDistCodeCount; ++c)
    merged->counts.dist[c] = current.counts.dist[c] + next.counts.dist[c];
  merged->payload_size = price(merged->counts);
  return merged;
}

bool ratio_accepts(const FlatBlock& merged, const FlatBlock& current, const FlatBlock& next) {
  if (merged.origin_size == 0) return false;
  const uint64_t ratio = merged_ratio(merged.origin_size, merged.payload_size);
  return part_allows_ratio(current.origin_size, current.payload_size, ratio) &&
         part_allows_ratio(next.origin_size, next.payload_size, ratio);
}

bool size_accepts(const FlatBlock& merged, const FlatBlock& current, const FlatBlock& next) {
  return merged.payload_size < current.payload_size + coded_bytes(next.payload_size);
}

// One pass; true when it reduced the number of blocks and more than one remains.
template <class Accept>
bool flat_pass(std::vector<FlatBlockPtr>& blocks, const Accept& accepts) {
  if (blocks.size() < 2) return false;
  const auto block_at = [&](size_t i) -> const FlatBlock& { return *blocks[i]; };
  const auto merge = [](uint64_t, const FlatBlock& current, const FlatBlock& next) {
    return merge_blocks(current, next);
  };
  const auto decide = [&](const FlatBlock& candidate, const FlatBlock& current, size_t i) {
    return accepts(candidate, current, *blocks[i]);
  };
  const auto groups = plan_greedy_pass<FlatBlock>(blocks.size(), block_at, merge, decide);
  if (groups.size() >= blocks.size()) return false;
  std::vector<FlatBlockPtr> result;
  result.reserve(groups.size());
  for (const auto& group : groups)
    result.push_back(group.merged ? group.merged : blocks[group.first]);
  blocks = std::move(result);
  return blocks.size() > 1;
}

// The full record of a block of the result.
BlockInfo materialise(const FlatBlock& block) {
  FlatCounts<uint64_t> counts;
  std::copy(block.counts.literal.begin(), block.counts.literal.end(), counts.literal.begin());
  std::copy(block.counts.dist.begin(), block.counts.dist.end(), counts.dist.begin());
  return BlockInfo{block.end, block.length, info_from_counts(counts, block.origin_size)};
}

}  // namespace

std::vector<BlockInfo> get_best_split(std::string_view tokens) {
  std::vector<FlatBlockPtr> blocks = starting_blocks(tokens);
  while (flat_pass(blocks, ratio_accepts)) {
  }
  while (flat_pass(blocks, size_accepts)) {
  }
  std::vector<BlockInfo> split;
  split.reserve(blocks.size());
  for (const FlatBlockPtr& block : blocks) split.push_back(materialise(*block));
  return split;
}

}  // namespace vrel
