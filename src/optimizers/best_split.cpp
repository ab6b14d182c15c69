// get_best_split: the most-effort split search. It starts from blocks of 4096
// symbols and runs greedy merge passes, first with the ratio criterion
// (best_try) until a pass changes nothing, then with the size criterion
// (most_try) likewise.
//
// The search prices thousands of candidates, so it holds block statistics in
// flat form: counts in arrays indexed by symbol, and the exact payload size
// computed from the merged counts and the code lengths of the codes that
// HuffmanCodes would build (a candidate's payload depends on nothing else);
// a candidate whose entropy bound already fails the criterion is rejected
// without building its codes.
// The decisions therefore equal those made on full records; the full records
// (count maps and code maps) are built only for the blocks of the result.
#include "optimizers/best_split.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <unordered_set>
#include <utility>

#include "common/format.h"
#include "optimizers/block_split.h"
#include "optimizers/block_stats.h"
#include "optimizers/greedy_pass.h"
#include "optimizers/huffman_table.h"
#include "optimizers/merge_predicates.h"
#include "optimizers/payload_bound.h"
#include "parallel/crew.h"
#include "parallel/thread_count.h"
#include "parallel/thread_pool.h"

namespace vrel {

namespace {

// Statistics of a block of the search; a block never exceeds 512 x 4096
// symbols, so 32-bit counts suffice. Records are immutable once built; id
// names the record for the memory of rejected pairs.
struct FlatBlock {
  uint64_t id = 0;
  uint64_t end = 0;
  uint64_t length = 0;
  uint32_t origin_size = 0;
  uint32_t payload_size = 0;
  FlatCounts<uint32_t> counts;
};
using FlatBlockPtr = std::shared_ptr<const FlatBlock>;

// The way of moving the code builder's heap that the tests set, if any:
// kNotForced, or a HeapMoves value (a plain integer, which every compiler
// makes atomic without a library call).
constexpr int kNotForced = -1;
std::atomic<int> g_forced_moves{kNotForced};

uint32_t price(const FlatCounts<uint32_t>& counts, HeapMoves moves) {
  LiteralLengths literal_lengths;
  DistLengths dist_lengths;
  literal_code_lengths(counts.literal, literal_lengths, moves);
  dist_code_lengths(counts.dist, dist_lengths);
  return payload_bytes(counts, literal_lengths, dist_lengths);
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

struct PairHash {
  size_t operator()(const std::pair<uint64_t, uint64_t>& pair) const {
    return std::hash<uint64_t>()(pair.first * 0x9E3779B97F4A7C15ull ^ pair.second);
  }
};

// The split being improved, with the pairs of records whose merge the
// current criterion rejected. A decision depends on nothing but the two
// records, so a pair rejected once is rejected again in every later pass of
// the same criterion: later passes skip pricing it. (Accepted pairs never
// recur: their records are replaced by the merge.)
class MergeSearch {
 public:
  explicit MergeSearch(std::string_view tokens) : threads_(threads_for(tokens.size())) {
    const std::vector<uint64_t> cuts = split_lz77(tokens, {}, kBlockUnit);
    std::vector<std::shared_ptr<FlatBlock>> blocks(cuts.size());
    // The starting blocks are counted and priced on the stream's threads,
    // each priced as soon as it is counted. The first ones (when there are
    // enough of them) go first, priced alternately both ways of moving the
    // heap and timed, which decides the way for the rest of the search.
    const int forced_value = g_forced_moves.load(std::memory_order_relaxed);
    const std::optional<HeapMoves> forced =
        forced_value == kNotForced ? std::nullopt
                                   : std::optional<HeapMoves>(static_cast<HeapMoves>(forced_value));
    moves_ = forced.value_or(HeapMoves::kBranch);
    const size_t sampled = forced || cuts.size() < 4 * kSampledBlocks ? 0 : kSampledBlocks;
    const auto count = [&](size_t i) -> FlatBlock& {
      blocks[i] = new_block();
      FlatBlock& block = *blocks[i];
      const uint64_t start = i == 0 ? 0 : cuts[i - 1];
      block.end = cuts[i];
      block.length = kBlockUnit;
      block.origin_size = in_stretch(
          start, [&] { return HuffmanTable(tokens.substr(start, cuts[i] - start), block.counts); });
      return block;
    };
    std::vector<Clock::duration> spent(sampled);
    parallel_for_on(threads_, sampled, [&](size_t i) {
      FlatBlock& block = count(i);
      const Clock::time_point before = Clock::now();
      block.payload_size = vrel::price(block.counts, sampled_moves(i));
      spent[i] = Clock::now() - before;
    });
    choose_heap_moves(spent);
    parallel_for_on(threads_, cuts.size() - sampled, [&](size_t i) {
      FlatBlock& block = count(sampled + i);
      block.payload_size = price(block.counts);
    });
    blocks_.assign(blocks.begin(), blocks.end());
  }

  // Passes with one criterion until a pass changes nothing.
  template <class Accept>
  void run(const Accept& accepts) {
    rejected_.clear();
    std::optional<Crew> crew;
    if (threads_ > 1) crew.emplace(threads_);
    crew_ = crew ? &*crew : nullptr;
    while (threads_ > 1 ? pass_in_parallel(accepts) : pass(accepts)) {
    }
  }

  const std::vector<FlatBlockPtr>& blocks() const { return blocks_; }

 private:
  // Starting blocks priced both ways before the way is chosen (when there
  // are enough of them); the branch-free way must be clearly faster.
  static constexpr size_t kSampledBlocks = 64;
  static constexpr double kSelectGain = 0.95;

  uint32_t price(const FlatCounts<uint32_t>& counts) const { return vrel::price(counts, moves_); }

  using Clock = std::chrono::steady_clock;

  // The way sampled block i is priced: alternately one way and the other.
  static HeapMoves sampled_moves(size_t i) {
    return i % 2 == 0 ? HeapMoves::kBranch : HeapMoves::kSelect;
  }

  // Keeps the way of moving the heap that the sampled blocks' prices found
  // faster (the codes do not depend on it); nothing when none were sampled.
  void choose_heap_moves(const std::vector<Clock::duration>& spent) {
    if (spent.empty()) return;
    Clock::duration ways[2] = {};
    for (size_t i = 0; i < spent.size(); ++i) {
      ways[sampled_moves(i) == HeapMoves::kSelect] += spent[i];
    }
    if (std::chrono::duration<double>(ways[1]).count() <
        kSelectGain * std::chrono::duration<double>(ways[0]).count()) {
      moves_ = HeapMoves::kSelect;
    }
  }

  std::shared_ptr<FlatBlock> new_block() const {
    auto block = std::make_shared<FlatBlock>();
    block->id = next_id_.fetch_add(1, std::memory_order_relaxed);
    return block;
  }

  template <class Accept>
  FlatBlockPtr merge(const FlatBlock& current, const FlatBlock& next, const Accept& accepts) {
    if (rejected_.contains({current.id, next.id})) return nullptr;
    auto merged = unpriced_merge(current, next);
    price_unless_rejected(*merged, current, next, accepts);
    return merged;
  }

  // Prices a candidate, unless the lower bound of its payload already makes
  // accepts reject it (payload_bound.h): it then keeps the bound, and accepts
  // rejects it again when asked.
  template <class Accept>
  void price_unless_rejected(FlatBlock& candidate, const FlatBlock& current, const FlatBlock& next,
                             const Accept& accepts) const {
    candidate.payload_size = payload_bytes_lower_bound(candidate.counts);
    if (accepts(candidate, current, next)) candidate.payload_size = price(candidate.counts);
  }

  // The candidate of current followed by next, all but its price.
  std::shared_ptr<FlatBlock> unpriced_merge(const FlatBlock& current, const FlatBlock& next) const {
    auto merged = new_block();
    merged->end = next.end;
    merged->length = current.length + next.length;
    merged->origin_size = current.origin_size + next.origin_size;
    for (size_t s = 0; s < kSymbolLimit; ++s)
      merged->counts.literal[s] = current.counts.literal[s] + next.counts.literal[s];
    for (unsigned c = 0; c < kDistCodeCount; ++c)
      merged->counts.dist[c] = current.counts.dist[c] + next.counts.dist[c];
    return merged;
  }

  static bool fits(const FlatBlock& current, const FlatBlock& next) {
    return current.length + next.length <= kMaxBlockSymbols;
  }

  // The pass of `pass`, with the same decisions in the same order, its
  // candidates priced on all threads ahead of them. A candidate is priced
  // from its merged counts alone, so pricing it early changes nothing, and a
  // group's decisions depend on nothing but the block it starts at: the
  // blocks of the pass are fixed, and the memory of rejected pairs only
  // spares pricing a pair whose rejection is already known. So the starts of
  // the groups form a chain, each start giving the next, and any block taken
  // for a start gives the same group wherever the walk comes from.
  //
  // Two kinds of speculation:
  //  - chains of segments: the pass's blocks are cut into segments, and the
  //    chain of groups from each segment's first block is worked out on its
  //    own thread, up to the segment's end (groups of up to kSegmentSteps
  //    merges; a longer one ends the segment's chain). The walk then follows
  //    the real chain through the groups worked out. Where it enters a
  //    segment at a block its chain did not start a group at, it works out
  //    groups itself until it meets that chain (a group ends where a merge is
  //    rejected, so the two soon end at the same block), and from there on
  //    they are the same. Little work is lost: only the groups of each
  //    segment before the two chains meet.
  //  - long groups: the candidates of a group longer than the segments take
  //    (the start block with one, two, ... more blocks) are priced in waves,
  //    the first as wide as the groups so far are long, doubling up to one
  //    per thread while every candidate is accepted.
  // The loops of waves are many and short (a few prices each), so the passes
  // hold a crew (parallel/crew.h) instead of handing loops to the pool.
  // What stays sequential is the walk itself: which block starts the next
  // group depends on every decision before, and so does the memory of
  // rejections it records (in the order of the single-threaded pass).
  static constexpr size_t kSegmentsPerThread = 4;  // for the balance of their work
  static constexpr size_t kSegmentBlocks = 4;      // blocks of a segment at least
  static constexpr size_t kSegmentSteps = 32;      // merges of a group in a segment's chain
  // Groups of at most this many blocks on average count as short: the walk
  // works out one that is not ready itself, a longer one in waves.
  static constexpr uint64_t kShortGroup = 4;

  // A group worked out from its start block: the record it ends with (the
  // last accepted candidate, or the start block), the first block after it,
  // the pair whose rejection ended it (to be remembered), and whether it
  // stopped at the step limit with its next candidate still to be decided.
  struct Group {
    bool done = false;
    bool open = false;
    bool rejected = false;
    size_t end = 0;
    FlatBlockPtr record;
    std::pair<uint64_t, uint64_t> pair;
  };

  // Whether the group that starts at block i is that block alone, known
  // without pricing: it is the last block, or its first merge would break
  // the cap or is a pair already rejected.
  bool ends_at_once(size_t i) const {
    return i + 1 >= blocks_.size() || !fits(*blocks_[i], *blocks_[i + 1]) ||
           rejected_.contains({blocks_[i]->id, blocks_[i + 1]->id});
  }

  template <class Accept>
  Group group_from(size_t start, const Accept& accepts) const {
    Group group;
    group.done = true;
    FlatBlockPtr current = blocks_[start];
    size_t next = start + 1;
    for (size_t step = 0; next < blocks_.size(); ++step, ++next) {
      const FlatBlock& block = *blocks_[next];
      if (!fits(*current, block) || rejected_.contains({current->id, block.id})) break;
      if (step == kSegmentSteps) {
        group.open = true;
        break;
      }
      std::shared_ptr<FlatBlock> candidate = unpriced_merge(*current, block);
      price_unless_rejected(*candidate, *current, block, accepts);
      if (!accepts(*candidate, *current, block)) {
        group.rejected = true;
        group.pair = {current->id, block.id};
        break;
      }
      current = std::move(candidate);
    }
    group.end = next;
    group.record = std::move(current);
    return group;
  }

  template <class Accept>
  bool pass_in_parallel(const Accept& accepts) {
    const size_t n = blocks_.size();
    if (n < 2) return false;
    const size_t widest = std::max<size_t>(2, crew_->width());
    std::vector<Group> groups(n);
    // The segments' chains; each task writes the groups of its own segment.
    const size_t segments = std::min(kSegmentsPerThread * widest, n / kSegmentBlocks);
    crew_->for_each(segments, [&](size_t t) {
      for (size_t k = n * t / segments; k < n * (t + 1) / segments;) {
        if (ends_at_once(k)) {
          ++k;
          continue;
        }
        groups[k] = group_from(k, accepts);
        if (groups[k].open) break;
        k = groups[k].end;
      }
    });
    const auto decide = [&](const FlatBlock& candidate, const FlatBlock& current, size_t i) {
      const bool accepted = accepts(candidate, current, *blocks_[i]);
      if (!accepted) rejected_.insert({current.id, blocks_[i]->id});
      return accepted;
    };
    std::vector<FlatBlockPtr> result;
    std::vector<std::shared_ptr<FlatBlock>> wave;
    size_t start = 0;
    while (start < n) {
      FlatBlockPtr current = blocks_[start];
      size_t next = start + 1;
      bool growing = !ends_at_once(start);
      // Blocks per group so far, counting the previous pass's as one group.
      const uint64_t group_length = (start + group_length_) / (result.size() + 1);
      if (growing && group_length <= kShortGroup && !groups[start].done) {
        groups[start] = group_from(start, accepts);
      }
      if (groups[start].done) {
        Group& group = groups[start];
        current = std::move(group.record);
        next = group.end;
        if (group.rejected) rejected_.insert(group.pair);
        growing = group.open;
      }
      for (size_t width = std::clamp<size_t>(group_length, 2, widest); growing && next < n;
           width = std::min(2 * width, widest)) {
        wave.clear();
        const FlatBlock* last = current.get();
        for (size_t k = next; k < n && wave.size() < width && fits(*last, *blocks_[k]); ++k) {
          wave.push_back(unpriced_merge(*last, *blocks_[k]));
          last = wave.back().get();
        }
        if (wave.empty()) break;  // the cap
        crew_->for_each(wave.size(),
                        [&](size_t j) { wave[j]->payload_size = price(wave[j]->counts); });
        size_t accepted = 0;
        while (accepted < wave.size() && decide(*wave[accepted], *current, next)) {
          current = std::move(wave[accepted]);
          ++accepted;
          ++next;
        }
        growing = accepted == wave.size();
      }
      result.push_back(std::move(current));
      start = next;
    }
    group_length_ = std::max<uint64_t>(1, n / result.size());
    if (result.size() >= n) return false;
    blocks_ = std::move(result);
    return blocks_.size() > 1;
  }

  // One pass; true when it reduced the number of blocks and more than one
  // remains.
  template <class Accept>
  bool pass(const Accept& accepts) {
    if (blocks_.size() < 2) return false;
    const auto block_at = [&](size_t i) -> const FlatBlock& { return *blocks_[i]; };
    const auto merge_at = [&](uint64_t, const FlatBlock& current, const FlatBlock& next) {
      return merge(current, next, accepts);
    };
    const auto decide = [&](const FlatBlock& candidate, const FlatBlock& current, size_t i) {
      const bool accepted = accepts(candidate, current, *blocks_[i]);
      if (!accepted) rejected_.insert({current.id, blocks_[i]->id});
      return accepted;
    };
    const auto groups = plan_greedy_pass<FlatBlock>(blocks_.size(), block_at, merge_at, decide);
    if (groups.size() >= blocks_.size()) return false;
    std::vector<FlatBlockPtr> result;
    result.reserve(groups.size());
    for (const auto& group : groups)
      result.push_back(group.merged ? group.merged : blocks_[group.first]);
    blocks_ = std::move(result);
    return blocks_.size() > 1;
  }

  unsigned threads_;                      // those the stream's length pays for
  Crew* crew_ = nullptr;                  // the threads of the passes, while they run
  HeapMoves moves_ = HeapMoves::kBranch;  // how the code builder's heap is run
  std::vector<FlatBlockPtr> blocks_;
  std::unordered_set<std::pair<uint64_t, uint64_t>, PairHash> rejected_;
  // Ids are taken on every thread (starting blocks, groups worked out ahead).
  mutable std::atomic<uint64_t> next_id_{0};
  // Blocks per group in the last parallel pass (1 before the first).
  uint64_t group_length_ = 1;
};

// The full record of a block of the result.
BlockInfo materialise(const FlatBlock& block) {
  FlatCounts<uint64_t> counts;
  std::copy(block.counts.literal.begin(), block.counts.literal.end(), counts.literal.begin());
  std::copy(block.counts.dist.begin(), block.counts.dist.end(), counts.dist.begin());
  return BlockInfo{block.end, block.length, info_from_counts(counts, block.origin_size)};
}

}  // namespace

void set_search_heap_moves(std::optional<HeapMoves> moves) {
  g_forced_moves.store(moves ? static_cast<int>(*moves) : kNotForced, std::memory_order_relaxed);
}

std::vector<BlockInfo> get_best_split(std::string_view tokens) {
  MergeSearch search(tokens);
  search.run(ratio_accepts);
  search.run(size_accepts);
  // The full records of the result, on the stream's threads.
  const std::vector<FlatBlockPtr>& blocks = search.blocks();
  std::vector<BlockInfo> split(blocks.size());
  parallel_for_on(threads_for(tokens.size()), blocks.size(),
                  [&](size_t i) { split[i] = materialise(*blocks[i]); });
  return split;
}

}  // namespace vrel
