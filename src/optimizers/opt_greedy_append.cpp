// opt_greedy_append: one greedy merge pass over a split of full block
// records, with any acceptance predicate. Candidates get their statistics from
// the combining HuffmanTable. The split is replaced only when the pass merged
// something; blocks left alone are carried over with their statistics.
#include "common/check.h"
#include "optimizers/best_split.h"
#include "optimizers/block_split.h"
#include "optimizers/greedy_pass.h"
#include "optimizers/huffman_table.h"

namespace vrel {

bool opt_greedy_append(std::vector<BlockInfo>& blocks, std::string_view tokens,
                       const AcceptFn& accept, uint32_t tolerance) {
  // With a tolerance above 0 a pass would append a block to a current block
  // across a rejected one, pricing tokens that neither statistics counted.
  VREL_CHECK(tolerance == 0, kGreedyTolerance);
  if (blocks.size() < 2) return false;

  const auto block_at = [&](size_t i) -> const BlockInfo& { return blocks[i]; };
  const auto merge = [&](uint64_t pos, const BlockInfo& current, const BlockInfo& next) {
    auto candidate = std::make_shared<BlockInfo>();
    candidate->end = next.end;
    candidate->length = current.length + next.length;
    candidate->huffman_info =
        HuffmanTable(tokens.substr(pos, next.end - pos), current.huffman_info, next.huffman_info);
    return std::shared_ptr<const BlockInfo>(std::move(candidate));
  };
  const auto decide = [&](const BlockInfo& candidate, const BlockInfo& current, size_t i) {
    const BlockIter appended = blocks.cbegin() + static_cast<std::ptrdiff_t>(i);
    return accept(candidate.huffman_info, current.huffman_info, appended, appended + 1);
  };
  const auto groups = plan_greedy_pass<BlockInfo>(blocks.size(), block_at, merge, decide);
  if (groups.size() >= blocks.size()) return false;

  std::vector<BlockInfo> result;
  result.reserve(groups.size());
  for (const auto& group : groups)
    result.push_back(group.merged ? *group.merged : std::move(blocks[group.first]));
  blocks = std::move(result);
  return blocks.size() > 1;
}

}  // namespace vrel
