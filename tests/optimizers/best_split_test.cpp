// The merge predicates, one greedy pass and the whole most-effort search,
// compared with the literal algorithm on varied token streams, and the
// invariants of the split the search returns.
#include "optimizers/best_split.h"

#include <gtest/gtest.h>

#include <random>

#include "optimizers/block_split.h"
#include "optimizers/huffman_table.h"
#include "parallel/thread_count.h"
#include "reference.h"
#include "support/check_matchers.h"
#include "token_streams.h"

namespace vrel {
namespace {

using testing::StreamBuilder;

HuffmanInfo sized(uint32_t origin_size, uint32_t payload_size) {
  HuffmanInfo info;
  info.origin_size = origin_size;
  info.payload_size = payload_size;
  return info;
}

std::vector<BlockInfo> one_block(uint32_t origin_size, uint32_t payload_size) {
  return {BlockInfo{0, 4096, sized(origin_size, payload_size)}};
}

TEST(MergePredicates, WorkedExample) {
  const HuffmanInfo current = sized(4096, 2000);
  const std::vector<BlockInfo> appended = one_block(4096, 2100);
  // 4000: ratio 5781, better than both parts; and smaller than 4836 apart.
  EXPECT_TRUE(best_try(sized(8192, 4000), current, appended.begin(), appended.end()));
  EXPECT_TRUE(most_try(sized(8192, 4000), current, appended.begin(), appended.end()));
  // 4800: ratio 6757 is worse than the current block's, but still smaller.
  EXPECT_FALSE(best_try(sized(8192, 4800), current, appended.begin(), appended.end()));
  EXPECT_TRUE(most_try(sized(8192, 4800), current, appended.begin(), appended.end()));
}

TEST(MergePredicates, BoundariesAndAgreementWithTheLiteralArithmetic) {
  const std::vector<BlockInfo> none;
  // Equal ratios accept: 1000 + 736 = 1736 per 1736 bytes, both halves alike.
  const std::vector<BlockInfo> half = one_block(1736, 1000);
  EXPECT_TRUE(best_try(sized(3472, 2736), sized(1736, 1000), half.begin(), half.end()));
  // A merge that saves nothing is rejected by the size criterion.
  const std::vector<BlockInfo> b = one_block(4096, 2100);
  EXPECT_FALSE(most_try(sized(8192, 4836), sized(4096, 2000), b.begin(), b.end()));
  EXPECT_TRUE(most_try(sized(8192, 4835), sized(4096, 2000), b.begin(), b.end()));
  // A part of origin size 0 (the end marker alone) never rejects; a merge of
  // origin size 0 always is rejected.
  const std::vector<BlockInfo> marker = one_block(0, 8);
  EXPECT_TRUE(best_try(sized(4096, 3000), sized(4096, 3000), marker.begin(), marker.end()));
  EXPECT_FALSE(best_try(sized(0, 16), sized(0, 8), marker.begin(), marker.end()));

  std::mt19937 rng(11);
  std::uniform_int_distribution<uint32_t> origin(0, 300000), payload(0, 400000);
  for (int i = 0; i < 20000; ++i) {
    const std::vector<BlockInfo> parts = {BlockInfo{0, 4096, sized(origin(rng), payload(rng))},
                                          BlockInfo{0, 4096, sized(origin(rng), payload(rng))}};
    const HuffmanInfo merged = sized(origin(rng), payload(rng));
    const HuffmanInfo current = sized(origin(rng), payload(rng));
    for (size_t n = 0; n <= 2; ++n) {
      const BlockIter first = parts.begin(), last = parts.begin() + n;
      ASSERT_EQ(best_try(merged, current, first, last),
                testing::reference_best_try(merged, current, first, last));
      ASSERT_EQ(most_try(merged, current, first, last),
                testing::reference_most_try(merged, current, first, last));
    }
  }
}

TEST(OptGreedyAppend, OnePassEqualsTheLiteralPass) {
  const std::string stream = testing::synthetic_stream(150000, 21, 2000, 30000);
  const AcceptFn always = [](const HuffmanInfo&, const HuffmanInfo&, BlockIter, BlockIter) {
    return true;
  };
  for (const AcceptFn& accept : {AcceptFn(best_try), AcceptFn(most_try), always}) {
    std::vector<BlockInfo> blocks = get_simple_split(stream, 4096, {});
    std::vector<BlockInfo> expected = testing::reference_simple_split(stream, 4096);
    ASSERT_TRUE(testing::same_split(blocks, expected));
    for (int pass = 0; pass < 3; ++pass) {
      const bool merged = opt_greedy_append(blocks, stream, accept, 0);
      ASSERT_EQ(merged, testing::reference_greedy_append(expected, stream, accept));
      ASSERT_TRUE(testing::same_split(blocks, expected)) << pass;
    }
  }
}

TEST(OptGreedyAppend, EdgeCases) {
  const std::string stream = testing::synthetic_stream(9000, 5);
  std::vector<BlockInfo> blocks = get_simple_split(stream, 4096, {});
  EXPECT_CHECK_FAILS(opt_greedy_append(blocks, stream, best_try, 1), "tolerance == 0");
  // Fewer than two blocks: nothing to do.
  std::vector<BlockInfo> single(blocks.begin(), blocks.begin() + 1), empty;
  EXPECT_FALSE(opt_greedy_append(single, stream, most_try, 0));
  EXPECT_EQ(single.size(), 1u);
  EXPECT_FALSE(opt_greedy_append(empty, stream, most_try, 0));
  // A pass that merges everything into one block reports false.
  const AcceptFn always = [](const HuffmanInfo&, const HuffmanInfo&, BlockIter, BlockIter) {
    return true;
  };
  EXPECT_FALSE(opt_greedy_append(blocks, stream, always, 0));
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].length, 3u * 4096);
  EXPECT_TRUE(testing::same_info(blocks[0].huffman_info, HuffmanTable(stream)));
}

// The split is contiguous from byte 0 to just past the end marker, no block
// exceeds 512 starting blocks, and each block's statistics are its stretch's.
void expect_valid_split(const std::vector<BlockInfo>& split, std::string_view stream) {
  ASSERT_FALSE(split.empty());
  uint64_t start = 0;
  for (const BlockInfo& block : split) {
    ASSERT_GT(block.end, start);
    ASSERT_EQ(block.length % 4096, 0u);
    ASSERT_LE(block.length, 2097152u);
    ASSERT_TRUE(testing::same_info(block.huffman_info,
                                   HuffmanTable(stream.substr(start, block.end - start))));
    start = block.end;
  }
  EXPECT_EQ(start, stream.size());
}

TEST(GetBestSplit, EqualsTheLiteralSearchOnVariedStreams) {
  const struct {
    size_t items;
    uint32_t seed;
    size_t min_region, max_region;
  } cases[] = {{100, 1, 50, 100},      {4095, 2, 500, 3000},     {8192, 3, 500, 3000},
               {60000, 4, 100, 2000},  {200000, 5, 2000, 40000}, {300000, 6, 20000, 150000},
               {120000, 7, 4096, 4096}};
  for (const auto& c : cases) {
    const std::string stream =
        testing::synthetic_stream(c.items, c.seed, c.min_region, c.max_region);
    const std::vector<BlockInfo> split = get_best_split(stream);
    ASSERT_TRUE(testing::same_split(split, testing::reference_best_split(stream))) << c.items;
    expect_valid_split(split, stream);
    if (c.items < 4096) {
      EXPECT_EQ(split.size(), 1u);
    }
  }
}

TEST(GetBestSplit, NoBlockExceedsTheMergeCap) {
  // Every starting block holds the same items, so every merge saves a block
  // header and the size criterion accepts it: only the cap of 512 starting
  // blocks keeps neighbours apart.
  std::mt19937 rng(3);
  std::vector<uint8_t> pattern(4096);
  for (uint8_t& byte : pattern) byte = static_cast<uint8_t>(rng() % 200);
  StreamBuilder builder;
  for (size_t i = 0; i < 600 * 4096; ++i) builder.literal(pattern[i % 4096]);
  const std::string stream = builder.end_marker().bytes();
  const std::vector<BlockInfo> split = get_best_split(stream);
  expect_valid_split(split, stream);
  ASSERT_GE(split.size(), 2u);
  uint64_t total = 0;
  for (size_t i = 0; i < split.size(); ++i) {
    total += split[i].length;
    if (i > 0) {
      EXPECT_GT(split[i - 1].length + split[i].length, 2097152u);
    }
  }
  EXPECT_EQ(total, 601u * 4096);
}

// On several threads the search prices candidates ahead of its decisions
// (the chains of groups from the starts of segments of each pass, met by the
// walk wherever it enters them, and the candidates of long groups in waves);
// the split and the failures stay those of the literal search.
TEST(GetBestSplit, SameOnEveryThreadCount) {
  std::mt19937 rng(5);
  std::vector<uint8_t> pattern(4096);
  for (uint8_t& byte : pattern) byte = static_cast<uint8_t>(rng() % 200);
  StreamBuilder capped;
  for (size_t i = 0; i < 600 * 4096; ++i) capped.literal(pattern[i % 4096]);
  const std::string streams[] = {
      testing::synthetic_stream(60000, 4, 100, 2000),
      testing::synthetic_stream(300000, 6, 20000, 150000),
      testing::synthetic_stream(120000, 7, 4096, 4096),
      capped.end_marker().bytes(),
  };
  vrel::set_parallel_work_minimum(0);  // small streams on several threads too
  for (unsigned threads : {2u, 3u, 16u}) {
    SCOPED_TRACE(threads);
    for (const std::string& stream : streams) {
      vrel::set_thread_count(1);
      const std::vector<BlockInfo> one = get_best_split(stream);
      vrel::set_thread_count(threads);
      const std::vector<BlockInfo> many = get_best_split(stream);
      ASSERT_TRUE(testing::same_split(many, one)) << stream.size();
    }
    EXPECT_CHECK_FAILS(get_best_split(StreamBuilder().token(600).token(5).end_marker().bytes()),
                       "str[i] < 512");
  }
  vrel::set_thread_count(1);
  vrel::set_parallel_work_minimum(vrel::kParallelWorkMinimum);
}

// The code builder's heap run with or without branches, as forced or as
// the timing of the first prices picks: the same split.
TEST(GetBestSplit, SameWhicheverWayTheHeapMoves) {
  const std::string stream = testing::synthetic_stream(1200000, 9, 2000, 40000);
  const std::vector<BlockInfo> picked = get_best_split(stream);
  for (const HeapMoves moves : {HeapMoves::kBranch, HeapMoves::kSelect}) {
    set_search_heap_moves(moves);
    const std::vector<BlockInfo> forced = get_best_split(stream);
    set_search_heap_moves(std::nullopt);
    ASSERT_TRUE(testing::same_split(forced, picked));
  }
  ASSERT_TRUE(testing::same_split(picked, testing::reference_best_split(stream)));
}

TEST(GetBestSplit, RejectsWhatTheStartingSplitRejects) {
  EXPECT_TRUE(get_best_split("").empty());
  EXPECT_CHECK_FAILS(get_best_split("abc"), "istr.length() % 2 == 0");
  EXPECT_CHECK_FAILS(get_best_split(StreamBuilder().literals(10).bytes()),
                     "stream ends with the end marker");
  EXPECT_CHECK_FAILS(get_best_split(StreamBuilder().token(600).token(5).end_marker().bytes()),
                     "str[i] < 512");
}

}  // namespace
}  // namespace vrel
