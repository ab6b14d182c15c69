// ItemIndex: where the items of a token stream start, found on all threads
// (internal to the block splits).
//
// A stream can only be walked in order from an item boundary, but it regains
// its phase at once: the token after any token below 256 starts an item,
// whether that token was a literal or the distance of a match. (A token of
// 256 or more at an item boundary always takes the token after it as its
// distance, so no larger value says as much.) The stream is cut into
// stretches, each starting just past the first such token at or after a
// fixed point (a stretch without one joins the stretch before it); the
// stretches' items are counted in parallel, up to the first end marker (a
// length token followed by the distance 4096) or the end of the stream. The
// position of any item is then found by walking at most one stretch.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace vrel::split_detail {

// How the items of the stream end.
enum class StreamEnd : uint8_t {
  kEndMarker,   // the end marker starts at end_at
  kComplete,    // no end marker; the last item ends at the last token
  kNoDistance,  // no end marker; the last token, at end_at, is a length token
};

class ItemIndex {
 public:
  // The index of the stream of n = tokens.size() / 2 tokens (n > 0), built
  // by parallel_for; nothing when the stretches' walks disagree with their
  // starts (never for any stream: the caller then walks it in order).
  static std::optional<ItemIndex> build(std::string_view tokens);

  // Items before the end: before the end marker, or all of them.
  uint64_t items() const { return stretch_items_.back(); }
  StreamEnd end() const { return end_; }
  // Token index of the end marker, or of the trailing length token.
  size_t end_at() const { return end_at_; }

  // Token index where item `item` (0-based, item <= items()) starts; for
  // items() that is end_at() (or the stream's end when it is complete).
  size_t position(uint64_t item) const;

 private:
  std::string_view tokens_;
  // Stretch k starts at token starts_[k] after stretch_items_[k] items; the
  // last entries are the end and items().
  std::vector<size_t> starts_;
  std::vector<uint64_t> stretch_items_;
  StreamEnd end_ = StreamEnd::kComplete;
  size_t end_at_ = 0;
};

}  // namespace vrel::split_detail
