// Block statistics and block splits: distance codes, the statistics of a
// stretch of tokens (counts, codes, exact coded payload size), the given and
// simple splits, and the most-effort merge search.
#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "common/format.h"
#include "huffman/huffman.h"

namespace vrel {

// A distance (1..4096) split into a distance code (0..23) and its extra bits,
// most significant bit first.
struct DistCode {
  uint16_t code = 0;
  std::string extra;
  explicit DistCode(uint16_t distance);
};

// Flat per-distance tables for hot loops, indexed by distance 1..4096 (entry 0
// is unused): the distance code, its number of extra bits and the value those
// bits carry (distance - kDistBase[code]). They agree with DistCode.
struct DistTables {
  uint8_t code[kMaxDistance + 1];
  uint8_t extra_bits[kMaxDistance + 1];
  uint16_t extra_value[kMaxDistance + 1];
};

constexpr DistTables make_dist_tables() {
  DistTables tables{};
  unsigned code = 0;
  for (unsigned distance = 1; distance <= kMaxDistance; ++distance) {
    while (code + 1 < kDistCodeCount && kDistBase[code + 1] <= distance) ++code;
    tables.code[distance] = static_cast<uint8_t>(code);
    tables.extra_bits[distance] = static_cast<uint8_t>(dist_extra_bits(code));
    tables.extra_value[distance] = static_cast<uint16_t>(distance - kDistBase[code]);
  }
  return tables;
}
inline constexpr DistTables kDistTables = make_dist_tables();

// Statistics of one stretch of the token stream.
struct HuffmanInfo {
  uint32_t origin_size = 0;   // uncompressed bytes the stretch decodes to
  uint32_t payload_size = 0;  // coded payload bytes, a multiple of 8
  CountMap dist_freq;         // distance code -> count (end marker included)
  CountMap literal_freq;      // literal/length symbol -> count (end marker included)
  CodeMap dist_codes;         // HuffmanCodes(dist_freq, 15)
  CodeMap literal_codes;      // HuffmanCodes(literal_freq, 22)
};

// One block of a split.
struct BlockInfo {
  uint64_t end = 0;     // byte offset just past the block's last token
  uint64_t length = 0;  // nominal size in literal/length symbols
  HuffmanInfo huffman_info;
};

using BlockIter = std::vector<BlockInfo>::const_iterator;
// Acceptance predicate of a merge: (candidate, current, first, last).
using AcceptFn = std::function<bool(const HuffmanInfo&, const HuffmanInfo&, BlockIter, BlockIter)>;

// Statistics of a stretch, by counting its items.
HuffmanInfo HuffmanTable(std::string_view tokens);
// Statistics of the concatenation of two adjacent stretches (tokens = a's
// stretch followed by b's) from their statistics.
HuffmanInfo HuffmanTable(std::string_view tokens, const HuffmanInfo& a, const HuffmanInfo& b);

// Cut list: exclusive byte offsets of the blocks' ends.
std::vector<uint64_t> split_lz77(std::string_view tokens, const nlohmann::json& split,
                                 uint32_t length);
std::vector<BlockInfo> get_simple_split(std::string_view tokens, uint32_t length,
                                        const nlohmann::json& split);

// Most-effort split search.
std::vector<BlockInfo> get_best_split(std::string_view tokens);
bool opt_greedy_append(std::vector<BlockInfo>& blocks, std::string_view tokens,
                       const AcceptFn& accept, uint32_t tolerance);
bool best_try(const HuffmanInfo& merged, const HuffmanInfo& current, BlockIter first,
              BlockIter last);
bool most_try(const HuffmanInfo& merged, const HuffmanInfo& current, BlockIter first,
              BlockIter last);

}  // namespace vrel
