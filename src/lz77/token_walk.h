// The one walk over the items of a token stream, run with a visitor.
//
// A token below 256 is a literal, an item of one token; a token of 256 or
// more starts an item of two tokens, a length token followed by its distance
// token (the end marker is the length token 256 with the distance 4096). A
// distance token may hold any value, so items can only be found in order from
// an item boundary. The walk finds them and hands each to a visitor, which
// decides what the item means: decoded bytes, counts, block cuts, coded bits,
// or a check that fails. The visitor can stop the walk at any item; the walk
// itself knows only one fault, a length token without the distance token
// after it. Reporting is left to the caller, after the walk, so that every
// failure names the function that runs the walk.
//
// Two phases share the visitor. The group phase takes kTokenGroup tokens at a
// time while a whole group and the token after it lie in the range: the mask
// of the group's tokens of 256 or more (token_groups.h) gives every run of
// literals and every length token without a test per token, and a length
// token on the group's last token has its distance just after the group. The
// item phase then takes one item at a time up to the end of the range.
//
// Visitor hooks (all inline; a hook returning false stops the walk at that
// item, and what the item did is the visitor's to say):
//   bool group_room(size_t at)   a whole group's items may be walked from at
//   void group(const char* g)    the group at g is about to be walked
//   bool literals(const char* g, uint32_t first, uint32_t count)
//                                tokens first .. first + count - 1 of the
//                                group at g are literals (count may be 0)
//   bool more(size_t at)         one more item may be walked from at
//   bool literal(size_t at, uint16_t token)
//   bool length(size_t at, uint16_t token)     before its distance is read
//   bool match(size_t at, uint16_t token, uint16_t distance)
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "lz77/byte_access.h"
#include "lz77/lz77.h"
#include "lz77/token_groups.h"

namespace vrel {

enum class WalkEnd : uint8_t {
  kDone,        // the walk reached the end of its range, or its room ran out
  kStopped,     // a hook returned false at the item at `at`
  kNoDistance,  // the length token at `at` is the range's last token
};

struct WalkStop {
  size_t at;  // token index: where the walk ended, or the item it stopped at
  WalkEnd end;
};

// The group phase over tokens [at, end) of stream.
template <class Visitor>
[[gnu::always_inline]] inline WalkStop walk_groups(const char* stream, size_t at, size_t end,
                                                   Visitor& visitor) {
  while (at + kTokenGroup < end && visitor.group_room(at)) {
    const char* const group = stream + 2 * at;
    const uint32_t others = non_literal_mask(group);
    visitor.group(group);
    uint32_t k = 0;  // the next item's token in the group
    while (k < kTokenGroup) {
      const uint32_t ahead = others & (~uint32_t{0} << k);
      const uint32_t next =
          ahead != 0 ? static_cast<uint32_t>(std::countr_zero(ahead)) : kTokenGroup;
      if (!visitor.literals(group, k, next - k)) return {at + k, WalkEnd::kStopped};
      k = next;
      if (next == kTokenGroup) break;
      // Both tokens of the match are loaded at once: the distance lies in the
      // range, however the length token turns out.
      const size_t item = at + next;
      const uint16_t token = lz77_detail::load_token(stream, item);
      const uint16_t distance = lz77_detail::load_token(stream, item + 1);
      if (!visitor.length(item, token) || !visitor.match(item, token, distance)) [[unlikely]] {
        return {item, WalkEnd::kStopped};
      }
      k = next + 2;
    }
    at += k;
  }
  return {at, WalkEnd::kDone};
}

// The item phase over tokens [at, end) of stream.
template <class Visitor>
[[gnu::always_inline]] inline WalkStop walk_items(const char* stream, size_t at, size_t end,
                                                  Visitor& visitor) {
  while (at < end && visitor.more(at)) {
    const uint16_t token = lz77_detail::load_token(stream, at);
    if (token < kFirstLengthToken) {
      if (!visitor.literal(at, token)) return {at, WalkEnd::kStopped};
      ++at;
      continue;
    }
    if (!visitor.length(at, token)) return {at, WalkEnd::kStopped};
    if (at + 1 >= end) return {at, WalkEnd::kNoDistance};
    if (!visitor.match(at, token, lz77_detail::load_token(stream, at + 1))) {
      return {at, WalkEnd::kStopped};
    }
    at += 2;
  }
  return {at, WalkEnd::kDone};
}

// Both phases: groups while they fit, then items.
template <class Visitor>
[[gnu::always_inline]] inline WalkStop walk_tokens(const char* stream, size_t at, size_t end,
                                                   Visitor& visitor) {
  const WalkStop groups = walk_groups(stream, at, end, visitor);
  if (groups.end != WalkEnd::kDone) return groups;
  return walk_items(stream, groups.at, end, visitor);
}

}  // namespace vrel
