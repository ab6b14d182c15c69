// split_lz77: cuts a token stream into blocks by counting literal/length
// symbols (items). The block lengths come from the split's entries in order
// (optimizers/split_length.h), the default length once they are used up.
// Each entry is taken and checked only when a block starts with it (the
// failure its conversion raised, its range, the block-length rule), so
// entries beyond the last block never fail. The end marker (a length token
// followed by the distance 4096) always closes the last block and is not
// counted.
// get_simple_split counts each block's items for its statistics in the same
// walk. On several threads a long stream's blocks are cut over its item
// index (optimizers/item_index.h) instead, with the same cuts and the same
// failures, raised by the same checks in the same order.
#include <optional>
#include <vector>

#include "common/check.h"
#include "common/format.h"
#include "lz77/token_walk.h"
#include "optimizers/block_split.h"
#include "optimizers/block_stats.h"
#include "optimizers/dist_code.h"
#include "optimizers/huffman_table.h"
#include "optimizers/item_index.h"
#include "parallel/thread_count.h"
#include "parallel/thread_pool.h"

namespace vrel {

namespace {

// The block-length rule: a multiple of 4096, from 4096 to 2097152 symbols.
constexpr bool follows_length_rule(uint32_t length) {
  return length % kBlockUnit == 0 && length <= kMaxBlockSymbols && length > 0;
}

// The cutting visitor of the token walk (lz77/token_walk.h): counts the
// items of the block that starts where the walk starts, up to its length. It
// stops when the block is full (`next` is then the next block's first token),
// at the end marker, which closes the last block uncounted (`ended`), or after
// an item that leaves no token behind it (`unterminated`: every stream of this
// system ends with the end marker, and the items after the last cut of a
// stream without one would belong to no block). A walk takes a cutter of its
// own, so that its state stays in registers.
struct BlockCutter {
  size_t tokens = 0;  // of the whole stream
  uint32_t block_length = 0;
  uint32_t symbols = 0;
  size_t next = 0;
  bool ended = false;
  bool unterminated = false;

  // Whole groups while the block cannot fill inside one (a group holds at
  // most kTokenGroup items) and every item of the group, with the distance of
  // a match on its last token, ends before the last token of the stream.
  bool group_room(size_t at) const {
    return block_length - symbols > kTokenGroup && at + kTokenGroup + 1 < tokens;
  }
  void group(const char*) {}
  bool literals(const char*, uint32_t, uint32_t count) {
    symbols += count;
    return true;
  }
  bool more(size_t) const { return true; }
  bool literal(size_t at, uint16_t) { return item_done(at + 1); }
  bool length(size_t, uint16_t) { return true; }
  bool match(size_t at, uint16_t, uint16_t distance) {
    if (distance == kEndMarkerDistance) {
      ended = true;
      next = at + 2;
      return false;
    }
    return item_done(at + 2);
  }

 private:
  bool item_done(size_t after) {
    ++symbols;
    if (after >= tokens) {
      unterminated = true;
      next = after;
      return false;
    }
    if (symbols != block_length) return true;
    next = after;
    return false;
  }
};

// The cutting visitor that also counts the block's items for its statistics
// (ItemCounter), item by item. A counting fault (a symbol of 512 or more, a
// distance outside 1..4096) must not come before any failure of the cuts,
// which cover the whole stream, so at the first one the counting stops
// (counting) and the cutting goes on; the blocks from the faulty one on are
// counted apart afterwards, where that fault is reported.
struct CountingCutter : BlockCutter {
  ItemCounter<uint64_t> counter;
  bool counting = true;

  bool group_room(size_t at) const { return !counting && BlockCutter::group_room(at); }
  bool literals(const char* group, uint32_t first, uint32_t count) {
    if (counting) counter.literals(group, first, count);
    return BlockCutter::literals(group, first, count);
  }
  bool literal(size_t at, uint16_t token) {
    if (counting) counter.literal(at, token);
    return BlockCutter::literal(at, token);
  }
  bool length(size_t at, uint16_t token) {
    if (counting && !counter.length(at, token)) counting = false;
    return BlockCutter::length(at, token);
  }
  bool match(size_t at, uint16_t token, uint16_t distance) {
    if (counting && !counter.match(at, token, distance) && counter.fault != counter.kNone) {
      counting = false;
    }
    return BlockCutter::match(at, token, distance);
  }
};

// split_lz77 with a visitor for each block's walk: make_cutter(tokens,
// block_length) gives a BlockCutter or one derived from it, and
// on_block(cutter, end) receives it with the block's end as a byte offset. A
// failure names the length token without a distance, or the end of the
// stream where the end marker is missing.
// walk(i, cutter) walks the block's items from token i as walk_tokens does.
template <class MakeCutter, class Walk, class OnBlock>
void split_lz77(std::string_view tokens, std::span<const SplitLength> split, uint32_t length,
                MakeCutter make_cutter, Walk walk, OnBlock on_block) {
  VREL_CHECK(tokens.size() % 2 == 0, kSplitOddLength);
  // The split's entries in order, then the default length.
  size_t next_length = 0;
  const size_t n = tokens.size() / 2;
  size_t i = 0;
  for (;;) {
    // Take the length of the block that starts at token i.
    uint32_t block_length = length;
    if (next_length < split.size()) {
      const SplitLength& entry = split[next_length++];
      entry.rethrow_failure();
      VREL_CHECK(entry.in_range(), kSplitLengthRange);
      block_length = entry.length();
    }
    VREL_CHECK(follows_length_rule(block_length), kSplitLengthRule);
    if (n == 0) return;
    // Walk its items; the end marker closes the last block uncounted.
    auto cutter = make_cutter(n, block_length);
    const WalkStop stop = walk(i, cutter);
    try {
      VREL_CHECK(stop.end != WalkEnd::kNoDistance, kSplitNoDistance);
      VREL_CHECK(!cutter.unterminated, kSplitNoEndMarker);
    } catch (CheckFailure& failure) {
      failure.place().token = cutter.unterminated ? cutter.next : stop.at;
      throw;
    }
    i = cutter.next;
    on_block(cutter, 2 * uint64_t(i));
    if (cutter.ended) return;
  }
}

// The walk of each block in order, item by item.
auto sequential_walk(std::string_view tokens) {
  return [tokens](size_t i, auto& cutter) {
    return walk_tokens(tokens.data(), i, tokens.size() / 2, cutter);
  };
}

// The walk of each block over the stream's item index (built on all
// threads when the first block is walked, after the checks before it),
// leaving the cutter as the walk of its items would. The ends of the blocks
// that the split's lengths give are found ahead on all threads; a stream
// whose index cannot be built is walked in order instead.
class IndexedWalk {
 public:
  IndexedWalk(std::string_view tokens, std::span<const SplitLength> split, uint32_t length)
      : tokens_(tokens), split_(split), length_(length) {}

  WalkStop operator()(size_t i, BlockCutter& cutter) {
    if (!built_) build();
    if (!index_) return walk_tokens(tokens_.data(), i, tokens_.size() / 2, cutter);
    const split_detail::ItemIndex& index = *index_;
    const uint64_t items = index.items();
    const uint64_t want = before_ + cutter.block_length;
    using split_detail::StreamEnd;
    // Where the block holds no more items than the stream has before its
    // end, it ends after its last item; else at the stream's end, as the
    // walk would meet it. Without an end marker, the stream's last item
    // leaves no token behind it.
    const bool fills = index.end() == StreamEnd::kComplete ? want < items : want <= items;
    if (fills) {
      cutter.symbols = cutter.block_length;
      cutter.next =
          block_ < ends_.size() && targets_[block_] == want ? ends_[block_] : index.position(want);
      ++block_;
      before_ = want;
      return {cutter.next, WalkEnd::kStopped};
    }
    cutter.symbols = static_cast<uint32_t>(items - before_);
    switch (index.end()) {
      case StreamEnd::kEndMarker:
        cutter.ended = true;
        cutter.next = index.end_at() + 2;
        return {index.end_at(), WalkEnd::kStopped};
      case StreamEnd::kComplete:
        cutter.unterminated = true;
        cutter.next = index.end_at();
        return {index.end_at(), WalkEnd::kStopped};
      case StreamEnd::kNoDistance:
        break;
    }
    return {index.end_at(), WalkEnd::kNoDistance};
  }

 private:
  void build() {
    built_ = true;
    index_ = split_detail::ItemIndex::build(tokens_);
    if (!index_) return;
    // The item counts at which the blocks end, as far as the split's
    // lengths can be taken without a failure, then their positions.
    uint64_t at = 0;
    for (size_t b = 0;; ++b) {
      uint32_t block_length = length_;
      if (b < split_.size()) {
        const SplitLength& entry = split_[b];
        try {
          entry.rethrow_failure();
        } catch (...) {
          break;
        }
        if (!entry.in_range()) break;
        block_length = entry.length();
      }
      if (!follows_length_rule(block_length)) break;
      at += block_length;
      if (at > index_->items()) break;
      targets_.push_back(at);
    }
    ends_.resize(targets_.size());
    parallel_for_on(threads_for(tokens_.size()), targets_.size(),
                    [&](size_t b) { ends_[b] = index_->position(targets_[b]); });
  }

  std::string_view tokens_;
  std::span<const SplitLength> split_;
  uint32_t length_;
  bool built_ = false;
  std::optional<split_detail::ItemIndex> index_;
  std::vector<uint64_t> targets_;
  std::vector<size_t> ends_;
  size_t block_ = 0;     // blocks cut so far
  uint64_t before_ = 0;  // their items
};

}  // namespace

std::vector<uint64_t> split_lz77(std::string_view tokens, std::span<const SplitLength> split,
                                 uint32_t length) {
  std::vector<uint64_t> cuts;
  auto make_cutter = [](size_t n, uint32_t block_length) { return BlockCutter{n, block_length}; };
  auto on_block = [&](const BlockCutter&, uint64_t end) { cuts.push_back(end); };
  if (threads_for(tokens.size()) > 1) {
    split_lz77(tokens, split, length, make_cutter, IndexedWalk(tokens, split, length), on_block);
  } else {
    split_lz77(tokens, split, length, make_cutter, sequential_walk(tokens), on_block);
  }
  return cuts;
}

namespace {

// Whether the block [start, end) keeps its counts and codes.
bool keeps_codes(uint64_t start, uint64_t end, KeptCodes kept) {
  return kept == KeptCodes::kAll || (end - start) / 2 >= kKeptCodesMinTokens;
}

// The statistics of the block [start, end) of tokens: only the sizes where
// its codes are not kept.
HuffmanInfo block_statistics(std::string_view tokens, uint64_t start, uint64_t end,
                             KeptCodes kept) {
  const std::string_view stretch = tokens.substr(start, end - start);
  return in_stretch(start, [&] {
    return keeps_codes(start, end, kept) ? HuffmanTable(stretch) : HuffmanSizes(stretch);
  });
}

// Drops the counts and codes of a short block, keeping its sizes.
void keep_codes_of_long_block(BlockInfo& block, uint64_t start, KeptCodes kept) {
  if (keeps_codes(start, block.end, kept)) return;
  HuffmanInfo& info = block.huffman_info;
  info.dist_freq = CountMap();
  info.literal_freq = CountMap();
  info.dist_codes = CodeMap();
  info.literal_codes = CodeMap();
  block.codes_kept = false;
}

// get_simple_split in one walk: the cuts of split_lz77 and each block's
// counts of HuffmanTable together, the blocks from a counting fault on
// counted apart (the first of them reports it).
std::vector<BlockInfo> simple_split_one_walk(std::string_view tokens, uint32_t length,
                                             std::span<const SplitLength> split, KeptCodes kept) {
  std::vector<BlockInfo> blocks;
  FlatCounts<uint64_t> counts;
  bool counting = true;
  size_t counted = 0;  // blocks with their statistics
  split_lz77(
      tokens, split, length,
      [&](size_t n, uint32_t block_length) {
        return CountingCutter{{n, block_length}, {counts}, counting};
      },
      sequential_walk(tokens),
      [&](const CountingCutter& walked, uint64_t end) {
        BlockInfo block;
        block.end = end;
        block.length = length;
        counting = walked.counting;
        if (counting) {
          const uint64_t start = blocks.empty() ? 0 : blocks.back().end;
          block.huffman_info = keeps_codes(start, end, kept)
                                   ? info_from_counts(counts, walked.counter.origin_size)
                                   : sizes_from_counts(counts, walked.counter.origin_size);
          keep_codes_of_long_block(block, start, kept);
          ++counted;
        }
        counts = {};
        blocks.push_back(std::move(block));
      });
  uint64_t start = counted == 0 ? 0 : blocks[counted - 1].end;
  for (size_t k = counted; k < blocks.size(); ++k) {
    const uint64_t end = blocks[k].end;
    blocks[k].huffman_info = block_statistics(tokens, start, end, kept);
    keep_codes_of_long_block(blocks[k], start, kept);
    start = end;
  }
  return blocks;
}

}  // namespace

std::vector<BlockInfo> get_simple_split(std::string_view tokens, uint32_t length,
                                        std::span<const SplitLength> split, KeptCodes kept) {
  // A long stream is cut first and its blocks counted apart, in parallel on
  // several threads: the two separate walks, whose first failure is the one
  // the lowest block meets. Even on one thread this beats the one walk, since
  // a block's count goes whole stretches at a time (count_items_fast) where
  // the one walk counts item by item.
  const bool parallel = threads_for(tokens.size()) > 1;
  if (!parallel && tokens.size() < kParallelWorkMinimum) {
    return simple_split_one_walk(tokens, length, split, kept);
  }
  const std::vector<uint64_t> cuts = split_lz77(tokens, split, length);
  std::vector<BlockInfo> blocks(cuts.size());
  parallel_for_on(threads_for(tokens.size()), cuts.size(), [&](size_t i) {
    const uint64_t start = i == 0 ? 0 : cuts[i - 1];
    blocks[i].end = cuts[i];
    blocks[i].length = length;
    blocks[i].huffman_info = block_statistics(tokens, start, cuts[i], kept);
    keep_codes_of_long_block(blocks[i], start, kept);
  });
  return blocks;
}

}  // namespace vrel
