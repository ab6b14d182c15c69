// count_items_fast: the counting walk of the block statistics, whole
// stretches of tokens at a time. Every token of a stretch of 64 is counted in
// the row of its role and value (lz77/token_stretch.h), in two row tables
// taken alternately so that a run of equal tokens does not wait on one
// counter; the rows become the symbol counts, the distance-code counts and
// the uncompressed size at the end. It declines (leaving counts untouched)
// wherever the walk would fail: a token counted in a fault row, or a length
// token without its distance; the caller then walks item by item, which
// reports the failure. The stretch holding the end marker is counted item by
// item, up to the end marker.
#include <memory>
#include <optional>
#include <string_view>

#include "lz77/byte_access.h"
#include "lz77/token_stretch.h"
#include "optimizers/block_stats.h"
#include "optimizers/dist_code.h"

namespace vrel {

namespace {

// Fewer tokens than this are left to the item walk: clearing the rows costs
// more than it saves.
constexpr size_t kMinTokens = 2048;

struct RowCounts {
  uint32_t rows[2][kTokenRows] = {};
  bool ended = false;       // at the end marker
  uint16_t end_length = 0;  // its length token
};

// Item by item from at (the first token a distance when distance is set) up
// to the end marker or the token `end`; false when a length token is the
// last one.
bool count_items(const char* stream, size_t at, size_t end, bool distance, RowCounts& counts) {
  for (; at < end; ++at) {
    const uint16_t token = lz77_detail::load_token(stream, at);
    ++counts.rows[0][token_row(token, distance ? 1 : 0)];
    if (distance) {
      if (token == kEndMarkerDistance) {
        counts.ended = true;
        counts.end_length = lz77_detail::load_token(stream, at - 1);
        return true;
      }
      distance = false;
      continue;
    }
    distance = token >= kFirstLengthToken;
  }
  return !distance;
}

bool count_rows(const char* stream, size_t tokens, RowCounts& counts) {
  uint64_t carry = 0;  // the next token is a distance
  size_t at = 0;
  for (; at + kStretchTokens <= tokens; at += kStretchTokens) {
    const char* const stretch = stream + 2 * at;
    const bool first_is_distance = carry != 0;
    const uint64_t distances = distance_tokens(non_literal_mask64(stretch), carry);
    alignas(16) uint16_t rows[kStretchTokens];
    stretch_rows(stretch, distances, rows);
    bool end_marker = false;
    for (uint32_t k = 0; k < kStretchTokens; k += 2) {
      end_marker |= (rows[k] == kEndMarkerRow) | (rows[k + 1] == kEndMarkerRow);
      ++counts.rows[0][rows[k]];
      ++counts.rows[1][rows[k + 1]];
    }
    if (end_marker) [[unlikely]] {
      // Again up to the end marker, item by item.
      for (uint32_t k = 0; k < kStretchTokens; ++k) --counts.rows[k % 2][rows[k]];
      return count_items(stream, at, at + kStretchTokens, first_is_distance, counts);
    }
  }
  return count_items(stream, at, tokens, carry != 0, counts);
}

template <class Count>
std::optional<uint32_t> count_fast(std::string_view tokens, FlatCounts<Count>& counts) {
  const size_t n = tokens.size() / 2;
  if (n < kMinTokens) return std::nullopt;
  auto rows = std::make_unique<RowCounts>();
  if (!count_rows(tokens.data(), n, *rows)) return std::nullopt;
  uint32_t* const row = rows->rows[0];
  for (size_t r = 0; r < kTokenRows; ++r) row[r] += rows->rows[1][r];
  if (row[kDistRow] != 0 || row[kDistRowLimit] != 0) return std::nullopt;  // faults
  uint64_t origin = 0;
  for (size_t s = 0; s < kFirstLengthToken; ++s) origin += row[s];
  for (size_t s = kFirstLengthToken; s < kSymbolLimit; ++s) {
    origin += uint64_t{row[s]} * (s - kLengthTokenBias);
  }
  // The end marker stands for no bytes.
  if (rows->ended) origin -= rows->end_length - kLengthTokenBias;
  for (size_t s = 0; s < kSymbolLimit; ++s) counts.literal[s] += row[s];
  for (size_t d = 1; d <= kMaxDistance; ++d) counts.dist[kDistTables.code[d]] += row[kDistRow + d];
  return static_cast<uint32_t>(origin);
}

}  // namespace

std::optional<uint32_t> count_items_fast(std::string_view tokens, FlatCounts<uint32_t>& counts) {
  return count_fast(tokens, counts);
}

std::optional<uint32_t> count_items_fast(std::string_view tokens, FlatCounts<uint64_t>& counts) {
  return count_fast(tokens, counts);
}

}  // namespace vrel
