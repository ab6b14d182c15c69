// ItemIndex: the stretches' starts found and their items counted on all
// threads, then summed in stream order up to the first end marker. Items are
// counted, and skipped when one is sought, 64 tokens at a time from the
// pattern of their distance tokens (lz77/token_stretch.h); item by item only
// over 64 tokens that could hold the end marker (when counting) or the item
// sought, and at the ends.
#include "optimizers/item_index.h"

#include <algorithm>
#include <bit>

#include "common/format.h"
#include "lz77/byte_access.h"
#include "lz77/token_stretch.h"
#include "lz77/token_walk.h"
#include "parallel/thread_count.h"
#include "parallel/thread_pool.h"

namespace vrel::split_detail {

namespace {

// Tokens from one fixed point to the next: small enough that finding an
// item walks little, large enough that the stretches cost nothing to sum.
constexpr size_t kStretchTokens = size_t{4} << 10;

// Stretches indexed by one task.
constexpr size_t kStretchesPerTask = 32;

// No item start known in a stretch.
constexpr size_t kNoStart = ~size_t{0};

// The first item start known in tokens [from, to): just past the first token
// below 256; kNoStart when there is none.
size_t first_known_start(std::string_view tokens, size_t from, size_t to) {
  for (size_t at = from; at < to; ++at) {
    if (lz77_detail::load_token(tokens.data(), at) < kFirstLengthToken) return at + 1;
  }
  return kNoStart;
}

// Tokens taken whole at a time when items are only counted or skipped: the
// stretches of token_stretch.h (not the index's stretches).
constexpr uint32_t kWholeTokens = vrel::kStretchTokens;

// Whether one of the kWholeTokens tokens at `tokens` is `value`.
bool holds_token(const char* tokens, uint16_t value) {
  bool found = false;
  for (uint32_t k = 0; k < kWholeTokens; ++k) {
    found |= lz77_detail::load_token(tokens, k) == value;
  }
  return found;
}

// Counts the items that start before `stop`, up to the end marker.
struct StretchCounter {
  size_t stop;
  uint64_t items = 0;
  bool ended = false;

  // Runs without the end marker's distance value (the walk finds it).
  bool skip(const char* run, uint32_t count) {
    if (holds_token(run, kEndMarkerDistance)) return false;
    items += count;
    return true;
  }
  void unskip() { --items; }

  bool group_room(size_t at) const { return at + kTokenGroup <= stop; }
  void group(const char*) {}
  bool literals(const char*, uint32_t, uint32_t count) {
    items += count;
    return true;
  }
  bool more(size_t at) const { return at < stop; }
  bool literal(size_t, uint16_t) {
    ++items;
    return true;
  }
  bool length(size_t, uint16_t) { return true; }
  bool match(size_t, uint16_t, uint16_t distance) {
    if (distance == kEndMarkerDistance) {
      ended = true;
      return false;
    }
    ++items;
    return true;
  }
};

// Walks `left` items on and stops after the last of them.
struct ItemSeeker {
  uint64_t left;

  bool skip(const char*, uint32_t count) {
    if (left < count) return false;
    left -= count;
    return true;
  }
  void unskip() { ++left; }

  bool group_room(size_t) const { return left > kTokenGroup; }
  void group(const char*) {}
  bool literals(const char*, uint32_t, uint32_t count) {
    left -= count;
    return true;
  }
  bool more(size_t) const { return left > 0; }
  bool literal(size_t, uint16_t) {
    --left;
    return true;
  }
  bool length(size_t, uint16_t) { return true; }
  bool match(size_t, uint16_t, uint16_t) {
    --left;
    return true;
  }
};

// Walks the items from the item boundary `at` with `visitor` (StretchCounter
// or ItemSeeker), first passing over whole runs of kWholeTokens tokens that
// end by `end` while visitor.skip(tokens, items) accepts them, items being
// how many items start in the run: one on each of its tokens that is no
// distance (token_stretch.h). A length token on the last token passed over
// is walked again, with its distance (visitor.unskip()).
template <class Visitor>
WalkStop walk_skipping(const char* stream, size_t at, size_t end, size_t n, Visitor& visitor) {
  uint64_t carry = 0;  // the token at `at` is a distance
  while (at + kWholeTokens <= end) {
    const char* const run = stream + 2 * at;
    uint64_t after = carry;
    const uint64_t distances = distance_tokens(non_literal_mask64(run), after);
    if (!visitor.skip(run, kWholeTokens - static_cast<uint32_t>(std::popcount(distances)))) break;
    carry = after;
    at += kWholeTokens;
  }
  if (carry != 0) visitor.unskip();
  return walk_tokens(stream, at - carry, n, visitor);
}

struct Stretch {
  size_t start = 0;  // kNoStart: no stretch starts here
  size_t next = 0;   // the next stretch's start, or the end of the stream
  uint64_t items = 0;
  WalkStop stop{0, WalkEnd::kDone};
  bool ended = false;
};

}  // namespace

std::optional<ItemIndex> ItemIndex::build(std::string_view tokens) {
  const size_t n = tokens.size() / 2;
  const size_t count = (n + kStretchTokens - 1) / kStretchTokens;
  std::vector<Stretch> stretches(count);
  const auto index_stretch = [&](size_t k) {
    Stretch& s = stretches[k];
    const size_t from = k * kStretchTokens;
    s.start = k == 0 ? 0 : first_known_start(tokens, from, std::min(n, from + kStretchTokens));
    if (s.start == kNoStart) return;
    // The next start: a stretch without one joins this one.
    s.next = n;
    for (size_t j = k + 1; j < count; ++j) {
      const size_t next_from = j * kStretchTokens;
      const size_t found =
          first_known_start(tokens, next_from, std::min(n, next_from + kStretchTokens));
      if (found != kNoStart) {
        s.next = found;
        break;
      }
    }
    StretchCounter counter{s.next};
    s.stop = walk_skipping(tokens.data(), s.start, s.next, n, counter);
    s.items = counter.items;
    s.ended = counter.ended;
  };
  // Each task takes a run of neighbouring stretches: the threads then first
  // touch pages far apart (page faults of neighbouring pages on several
  // threads wait for each other).
  const size_t tasks = (count + kStretchesPerTask - 1) / kStretchesPerTask;
  parallel_for_on(threads_for(tokens.size()), tasks, [&](size_t t) {
    for (size_t k = t * kStretchesPerTask; k < std::min(count, (t + 1) * kStretchesPerTask); ++k) {
      index_stretch(k);
    }
  });

  ItemIndex index;
  index.tokens_ = tokens;
  uint64_t items = 0;
  for (const Stretch& s : stretches) {
    if (s.start == kNoStart) continue;
    index.starts_.push_back(s.start);
    index.stretch_items_.push_back(items);
    items += s.items;
    if (s.ended) {
      index.end_ = StreamEnd::kEndMarker;
      index.end_at_ = s.stop.at;
      break;
    }
    if (s.stop.end == WalkEnd::kNoDistance) {
      index.end_ = StreamEnd::kNoDistance;
      index.end_at_ = s.stop.at;
      if (s.stop.at + 1 != n) return std::nullopt;
      break;
    }
    // Every item of a stretch ends before or at the next stretch's start,
    // which is an item boundary too. The walk from a start known to be an
    // item boundary (the first is 0) meets only item boundaries, so landing
    // on the next start also proves that one.
    if (s.stop.at != s.next) return std::nullopt;
    if (s.next == n) {
      index.end_ = StreamEnd::kComplete;
      index.end_at_ = n;
      break;
    }
  }
  index.starts_.push_back(index.end_at_);
  index.stretch_items_.push_back(items);
  return index;
}

size_t ItemIndex::position(uint64_t item) const {
  // The last stretch starting at or before the item.
  const size_t k =
      static_cast<size_t>(std::upper_bound(stretch_items_.begin(), stretch_items_.end(), item) -
                          stretch_items_.begin() - 1);
  const uint64_t left = item - stretch_items_[k];
  if (left == 0) return starts_[k];
  ItemSeeker seeker{left};
  const size_t n = tokens_.size() / 2;
  return walk_skipping(tokens_.data(), starts_[k], n, n, seeker).at;
}

}  // namespace vrel::split_detail
