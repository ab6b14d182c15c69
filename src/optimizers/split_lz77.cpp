// split_lz77: cuts a token stream into blocks by counting literal/length
// symbols (items). The block lengths come from the split value (array
// elements, object values in key order, nothing for null, or one single
// value), the default length once they are used up. Each length is taken,
// converted and checked only when a block starts with it, so lengths beyond
// the last block are never read. The end marker (a length token followed by
// the distance 4096) always closes the last block and is not counted.
#include <bit>
#include <cmath>
#include <limits>
#include <optional>

#include "common/check.h"
#include "common/format.h"
#include "lz77/token_groups.h"
#include "optimizers/block_split.h"
#include "optimizers/block_stats.h"
#include "optimizers/dist_code.h"
#include "optimizers/huffman_table.h"
#include "parallel/thread_count.h"
#include "parallel/thread_pool.h"

namespace vrel {

namespace {

constexpr uint64_t kLargestLength = std::numeric_limits<uint32_t>::max();

// A split length as an unsigned 32-bit number: integers as they are,
// floating-point numbers truncated toward zero, booleans as 0 or 1; nothing
// when the value does not fit in 32 bits (it is rejected rather than
// wrapped). Any other type raises the JSON library's own type error.
std::optional<uint32_t> length_value(const nlohmann::json& value) {
  if (value.is_number_unsigned()) {
    const uint64_t length = value.get<uint64_t>();
    if (length > kLargestLength) return std::nullopt;
    return static_cast<uint32_t>(length);
  }
  if (value.is_number_integer()) {
    const int64_t length = value.get<int64_t>();
    if (length < 0 || uint64_t(length) > kLargestLength) return std::nullopt;
    return static_cast<uint32_t>(length);
  }
  if (value.is_number_float()) {
    const double length = std::trunc(value.get<double>());
    if (!(length >= 0 && length <= double(kLargestLength))) return std::nullopt;
    return static_cast<uint32_t>(length);
  }
  return value.get<uint32_t>();
}

// The block-length rule: a multiple of 4096, from 4096 to 2097152 symbols.
constexpr bool follows_length_rule(uint32_t length) {
  return length % kBlockUnit == 0 && length <= kMaxBlockSymbols && length > 0;
}

}  // namespace

std::vector<uint64_t> split_lz77(std::string_view tokens, const nlohmann::json& split,
                                 uint32_t length) {
  VREL_CHECK(tokens.size() % 2 == 0, kSplitOddLength);
  // The split value's lengths in order (array elements, object values, the
  // one single value, nothing for null), then the default length.
  nlohmann::json::const_iterator next_length = split.cbegin();
  const nlohmann::json::const_iterator lengths_end = split.cend();
  const size_t n = tokens.size() / 2;
  std::vector<uint64_t> cuts;
  size_t i = 0;
  for (;;) {
    // Take the length of the block that starts at token i.
    std::optional<uint32_t> block_length = length;
    if (next_length != lengths_end) block_length = length_value(*next_length++);
    VREL_CHECK(block_length.has_value(), kSplitLengthRange);
    VREL_CHECK(follows_length_rule(*block_length), kSplitLengthRule);
    if (n == 0) return cuts;
    // Walk its items; the end marker closes the last block uncounted.
    uint32_t symbols = 0;
    // Whole groups of tokens first, while the block cannot end inside one (a
    // group holds at most kTokenGroup items) and every item of the group,
    // with the distance of a match on its last token, ends before the last
    // token of the stream, so that none of the checks below can fail there.
    while (*block_length - symbols > kTokenGroup && i + kTokenGroup + 1 < n) {
      const uint32_t others = non_literal_mask(tokens.data() + 2 * i);
      uint32_t at = 0;  // the next item's token in the group
      while (at < kTokenGroup) {
        const uint32_t ahead = others & (~uint32_t{0} << at);
        if (ahead == 0) {
          symbols += kTokenGroup - at;
          at = kTokenGroup;
          break;
        }
        const auto next = static_cast<uint32_t>(std::countr_zero(ahead));
        if (token_at(tokens, i + next + 1) == kEndMarkerDistance) {
          cuts.push_back(2 * uint64_t(i + next) + 4);
          return cuts;
        }
        symbols += next - at + 1;
        at = next + 2;
      }
      i += at;
    }
    // A failure names the length token without a distance, or the end of the
    // stream where the end marker is missing.
    try {
      do {
        const bool length_token = token_at(tokens, i) >= kFirstLengthToken;
        if (length_token) {
          VREL_CHECK(i + 1 < n, kSplitNoDistance);
          if (token_at(tokens, i + 1) == kEndMarkerDistance) {
            cuts.push_back(2 * uint64_t(i) + 4);
            return cuts;
          }
        }
        i += length_token ? 2 : 1;
        ++symbols;
        // Every stream of this system ends with the end marker; the items after
        // the last cut of a stream without one would belong to no block.
        VREL_CHECK(i < n, kSplitNoEndMarker);
      } while (symbols != *block_length);
    } catch (CheckFailure& failure) {
      failure.place().token = i;
      throw;
    }
    cuts.push_back(2 * uint64_t(i));
  }
}

namespace {

// Drops the counts and codes of a short block, keeping its sizes.
void keep_codes_of_long_block(BlockInfo& block, uint64_t start, KeptCodes kept) {
  if (kept == KeptCodes::kAll || (block.end - start) / 2 >= kKeptCodesMinTokens) return;
  HuffmanInfo& info = block.huffman_info;
  info.dist_freq = CountMap();
  info.literal_freq = CountMap();
  info.dist_codes = CodeMap();
  info.literal_codes = CodeMap();
  block.codes_kept = false;
}

// get_simple_split in one walk: the cuts of split_lz77 and each block's
// counts of HuffmanTable together. It gives up (nothing) wherever either of
// them would fail, or on a split value it cannot take as it stands; the two
// separate walks then run and report exactly what they report.
std::optional<std::vector<BlockInfo>> simple_split_one_walk(std::string_view tokens,
                                                            uint32_t length,
                                                            const nlohmann::json& split,
                                                            KeptCodes kept) {
  if (tokens.size() % 2 != 0 || tokens.empty()) return std::nullopt;
  nlohmann::json::const_iterator next_length = split.cbegin();
  const nlohmann::json::const_iterator lengths_end = split.cend();
  const size_t n = tokens.size() / 2;
  std::vector<BlockInfo> blocks;
  size_t i = 0;
  for (;;) {
    std::optional<uint32_t> block_length = length;
    if (next_length != lengths_end) {
      const nlohmann::json& value = *next_length++;
      if (!value.is_number() && !value.is_boolean()) return std::nullopt;
      block_length = length_value(value);
    }
    if (!block_length.has_value() || !follows_length_rule(*block_length)) return std::nullopt;
    FlatCounts<uint64_t> counts;
    uint32_t origin_size = 0;
    uint32_t symbols = 0;
    bool last = false;
    do {
      const uint16_t symbol = token_at(tokens, i);
      if (symbol >= kSymbolLimit) return std::nullopt;
      ++counts.literal[symbol];
      if (symbol < kFirstLengthToken) {
        ++origin_size;
        ++i;
      } else {
        if (i + 1 >= n) return std::nullopt;
        const uint16_t distance = token_at(tokens, i + 1);
        if (distance == 0 || distance > kMaxDistance) return std::nullopt;
        ++counts.dist[kDistTables.code[distance]];
        i += 2;
        if (distance == kEndMarkerDistance) {
          last = true;  // closes the block uncounted
          break;
        }
        origin_size += symbol - kLengthTokenBias;
      }
      ++symbols;
      if (i >= n) return std::nullopt;  // no end marker
    } while (symbols != *block_length);
    BlockInfo block;
    block.end = 2 * uint64_t(i);
    block.length = length;
    block.huffman_info = info_from_counts(counts, origin_size);
    keep_codes_of_long_block(block, blocks.empty() ? 0 : blocks.back().end, kept);
    blocks.push_back(std::move(block));
    if (last) return blocks;
  }
}

}  // namespace

std::vector<BlockInfo> get_simple_split(std::string_view tokens, uint32_t length,
                                        const nlohmann::json& split, KeptCodes kept) {
  // On several threads a long stream is cut first and its blocks counted in
  // parallel: the two separate walks, whose first failure is the one the
  // lowest block meets.
  const bool parallel = threads_for(tokens.size()) > 1;
  if (!parallel) {
    if (std::optional<std::vector<BlockInfo>> blocks =
            simple_split_one_walk(tokens, length, split, kept)) {
      return std::move(*blocks);
    }
  }
  const std::vector<uint64_t> cuts = split_lz77(tokens, split, length);
  std::vector<BlockInfo> blocks(cuts.size());
  parallel_for(parallel, cuts.size(), [&](size_t i) {
    const uint64_t start = i == 0 ? 0 : cuts[i - 1];
    blocks[i].end = cuts[i];
    blocks[i].length = length;
    blocks[i].huffman_info =
        in_stretch(start, [&] { return HuffmanTable(tokens.substr(start, cuts[i] - start)); });
    keep_codes_of_long_block(blocks[i], start, kept);
  });
  return blocks;
}

}  // namespace vrel
