// The literal statistics and merge search, step by step as the format
// describes them; slow on purpose (maps, a second walk over the tokens).
#include "reference.h"

#include <memory>

#include "common/check.h"
#include "optimizers/dist_code.h"

namespace vrel::testing {

namespace {

// Reads token i, low byte first: bytes 0x2C 0x01 give 300. The casts to unsigned char stop bytes
// from 0x80 up being sign-extended into the other half. The caller keeps i below size / 2.
uint16_t token(std::string_view s, size_t i) {
  return static_cast<uint16_t>(static_cast<unsigned char>(s[2 * i]) |
                               (static_cast<unsigned char>(s[2 * i + 1]) << 8));
}

// Calls item(symbol, distance) for each item (distance 0 for a literal).
template <class Item>
void walk(std::string_view tokens, Item item) {
  const size_t n = tokens.size() / 2;
  for (size_t i = 0; i < n;) {
    const uint16_t t = token(tokens, i);
    VREL_CHECK(t < 512, kStatsSymbolRange);
    if (t < 256) {
      item(t, 0);
      i += 1;
      continue;
    }
    // A length token needs a distance after it, so one that ends the stream fails here instead of
    // being read past.
    VREL_CHECK(i + 1 < n, kStatsNoDistance);
    const uint16_t d = token(tokens, i + 1);
    // Refusing 0 also keeps the callback clear, since distance 0 there means a literal.
    VREL_CHECK(d != 0 && d <= 4096, kStatsDistanceRange);
    // The end marker is passed on before the loop stops, so its symbol and distance are counted
    // and priced too.
    item(t, d);
    if (d == 4096) break;
    i += 2;
  }
}

// Needs frequencies that already cover every symbol in the tokens, as each code is looked up with
// at(). Fills both code maps first, then adds up the bits item by item, including a distance's
// extra bits.
void codes_and_cost_walk(std::string_view tokens, HuffmanInfo& info) {
  info.dist_codes = HuffmanCodes(info.dist_freq, 15);
  info.literal_codes = HuffmanCodes(info.literal_freq, 22);
  uint32_t bits = 0;
  walk(tokens, [&](uint16_t t, uint16_t d) {
    bits += info.literal_codes.at(t).size();
    if (d != 0) {
      const DistCode code(d);
      bits += info.dist_codes.at(code.code).size() + code.extra.size();
    }
  });
  // Rounds up to whole 64-bit words, in bytes: 65 bits take 2 words, so 16.
  info.payload_size = (bits + 63) / 64 * 8;
}

}  // namespace

HuffmanInfo reference_table(std::string_view tokens) {
  VREL_CHECK(tokens.size() % 2 == 0, kStatsOddLength);
  HuffmanInfo info;
  walk(tokens, [&](uint16_t t, uint16_t d) {
    info.literal_freq[t] += 1;
    if (d == 0) {
      info.origin_size += 1;
    } else {
      info.dist_freq[DistCode(d).code] += 1;
      // Symbols 256 to 511 stand for match lengths 3 to 258; the end marker produces no output and
      // adds nothing.
      if (d != 4096) info.origin_size += t - 253;
    }
  });
  codes_and_cost_walk(tokens, info);
  return info;
}

// Sums the counts of a and b and walks the tokens only for the cost, so a and b must together
// describe exactly this stretch.
HuffmanInfo reference_table(std::string_view tokens, const HuffmanInfo& a, const HuffmanInfo& b) {
  VREL_CHECK(tokens.size() % 2 == 0, kStatsOddLength);
  HuffmanInfo info;
  info.literal_freq = a.literal_freq;
  for (const auto& [s, c] : b.literal_freq) info.literal_freq[s] += c;
  info.dist_freq = a.dist_freq;
  for (const auto& [s, c] : b.dist_freq) info.dist_freq[s] += c;
  info.origin_size = a.origin_size + b.origin_size;
  codes_and_cost_walk(tokens, info);
  return info;
}

// Accepts a merge only if no part had a better ratio alone. With merged payload 9264 and origin
// 20000, r is 10000 * 10000 / 20000 = 5000; a part of origin 10000 passes with payload 4264 but
// not 4263.
bool reference_best_try(const HuffmanInfo& merged, const HuffmanInfo& current, BlockIter first,
                        BlockIter last) {
  if (merged.origin_size == 0) return false;
  const uint64_t r = uint64_t(uint32_t(merged.payload_size + 736)) * 10000 / merged.origin_size;
  if (uint64_t(current.origin_size) * r > uint64_t(uint32_t(current.payload_size + 736)) * 10000)
    return false;
  for (BlockIter x = first; x != last; ++x) {
    const HuffmanInfo& h = x->huffman_info;
    if (uint64_t(h.origin_size) * r > uint64_t(uint32_t(h.payload_size + 736)) * 10000)
      return false;
  }
  return true;
}

// Compares total sizes: current 1000 and one other block of 500 give 1000 + 500 + 736 = 2236, so a
// merged payload of 2235 is accepted and 2236 is not.
bool reference_most_try(const HuffmanInfo& merged, const HuffmanInfo& current, BlockIter first,
                        BlockIter last) {
  uint32_t s = current.payload_size;
  for (BlockIter x = first; x != last; ++x) s += x->huffman_info.payload_size + 736;
  return merged.payload_size < s;
}

std::vector<BlockInfo> reference_simple_split(std::string_view tokens, uint32_t length) {
  std::vector<BlockInfo> blocks;
  uint64_t start = 0;
  for (const uint64_t end : split_lz77(tokens, {}, length)) {
    blocks.push_back({end, length, reference_table(tokens.substr(start, end - start))});
    start = end;
  }
  return blocks;
}

// One pass from left to right: each block absorbs its followers until one is refused or the length
// cap is passed. Returns true only if something merged and more than one block is left, that is,
// if another pass could still merge.
bool reference_greedy_append(std::vector<BlockInfo>& blocks, std::string_view tokens,
                             const AcceptFn& accept) {
  if (blocks.size() < 2) return false;
  std::vector<BlockInfo> result;
  uint64_t pos = 0;
  size_t start = 0;
  while (start < blocks.size()) {
    BlockInfo current = blocks[start];
    size_t absorbed = start;
    for (size_t j = start + 1; j < blocks.size(); ++j) {
      const BlockInfo& b = blocks[j];
      if (current.length + b.length > 2097152) break;
      BlockInfo candidate{
          b.end, current.length + b.length,
          reference_table(tokens.substr(pos, b.end - pos), current.huffman_info, b.huffman_info)};
      // A refusal ends the loop, so absorbed is always j - 1 here and the range holds block j
      // alone; the earlier ones are already inside current.
      if (!accept(candidate.huffman_info, current.huffman_info, blocks.begin() + absorbed + 1,
                  blocks.begin() + j + 1))
        break;
      current = candidate;
      absorbed = j;
    }
    result.push_back(current);
    // Blocks are contiguous, so the next group's tokens start at the byte where this one ends.
    pos = current.end;
    start = absorbed + 1;
  }
  if (result.size() < blocks.size()) {
    blocks = result;
    return result.size() > 1;
  }
  return false;
}

// Merges by ratio until a pass reports no more to do, then by total size. Both loops end because
// each pass that returns true leaves fewer blocks.
std::vector<BlockInfo> reference_best_split(std::string_view tokens) {
  std::vector<BlockInfo> blocks = reference_simple_split(tokens, 4096);
  while (reference_greedy_append(blocks, tokens, reference_best_try)) {
  }
  while (reference_greedy_append(blocks, tokens, reference_most_try)) {
  }
  return blocks;
}

bool same_info(const HuffmanInfo& a, const HuffmanInfo& b) {
  return a.origin_size == b.origin_size && a.payload_size == b.payload_size &&
         a.dist_freq == b.dist_freq && a.literal_freq == b.literal_freq &&
         a.dist_codes == b.dist_codes && a.literal_codes == b.literal_codes;
}

bool same_split(const std::vector<BlockInfo>& a, const std::vector<BlockInfo>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].end != b[i].end || a[i].length != b[i].length ||
        !same_info(a[i].huffman_info, b[i].huffman_info))
      return false;
  return true;
}

}  // namespace vrel::testing
