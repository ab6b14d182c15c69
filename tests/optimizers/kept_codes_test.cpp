// The simple split keeping only long blocks' codes: a short block carries
// just its sizes, computed without building its maps, and they are the sizes
// of its full statistics; a long block carries its full statistics. Both the
// one walk (short streams) and the cut-then-count walks (long streams).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "optimizers/block_split.h"
#include "optimizers/huffman_table.h"
#include "reference.h"
#include "token_streams.h"

namespace vrel {
namespace {

TEST(KeptCodes, ShortBlocksCarryTheSizesOfTheirFullStatistics) {
  const std::vector<SplitLength> split = {SplitLength(4096), SplitLength(8192),
                                          SplitLength(2097152), SplitLength(4096)};
  const std::string streams[] = {
      testing::synthetic_stream(60000, 11),    // below the parallel minimum: one walk
      testing::synthetic_stream(2400000, 12),  // a block of 2097152 items: kept
  };
  for (const std::string& stream : streams) {
    SCOPED_TRACE(stream.size());
    const std::vector<BlockInfo> blocks =
        get_simple_split(stream, kMaxBlockSymbols, split, KeptCodes::kLongBlocks);
    uint64_t start = 0;
    size_t kept = 0;
    for (const BlockInfo& block : blocks) {
      const HuffmanInfo full =
          HuffmanTable(std::string_view(stream).substr(start, block.end - start));
      EXPECT_EQ(block.codes_kept, (block.end - start) / 2 >= kKeptCodesMinTokens);
      if (block.codes_kept) {
        ++kept;
        EXPECT_TRUE(testing::same_info(block.huffman_info, full));
      } else {
        EXPECT_EQ(block.huffman_info.origin_size, full.origin_size);
        EXPECT_EQ(block.huffman_info.payload_size, full.payload_size);
        EXPECT_TRUE(block.huffman_info.literal_freq.empty() &&
                    block.huffman_info.literal_codes.empty() &&
                    block.huffman_info.dist_freq.empty() && block.huffman_info.dist_codes.empty());
      }
      start = block.end;
    }
    EXPECT_EQ(kept, stream.size() > 4000000 ? 1u : 0u);
  }
}

}  // namespace
}  // namespace vrel
