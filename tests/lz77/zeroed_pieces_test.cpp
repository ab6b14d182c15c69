// Zeroed pieces of one mapping for the match finders' tables: every array
// starts all zero, whether its piece is fresh, given back by an earlier
// array, or (with the pieces used up) a mapping of its own.
#include "lz77/zeroed_pieces.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "lz77/zeroed_array.h"

namespace {

using vrel::lz77_detail::ZeroedArray;
using vrel::lz77_detail::ZeroedFrom;
using vrel::lz77_detail::ZeroedPieces;

bool all_zero(const unsigned char* p, size_t bytes) {
  return std::all_of(p, p + bytes, [](unsigned char c) { return c == 0; });
}

TEST(ZeroedPieces, PiecesAreZeroDisjointAndBoundedByCountAndRoom) {
  const struct {
    size_t pieces;
    size_t room;
    size_t piece_bytes;
    size_t expected;  // pieces handed out before the first nullptr
  } cases[] = {
      {4, 1 << 20, 10000, 4},   // the count runs out first
      {100, 100000, 30000, 3},  // the room runs out first
      {3, 1 << 20, 1, 3},       // a byte still takes a page of its own
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.piece_bytes);
    ZeroedPieces pieces(c.pieces, c.room);
    std::vector<unsigned char*> taken;
    while (unsigned char* p = pieces.take(c.piece_bytes)) {
      ASSERT_TRUE(all_zero(p, c.piece_bytes));
      EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 4096, 0u);
      std::memset(p, 0xA5, c.piece_bytes);  // would show through an overlap
      taken.push_back(p);
    }
    EXPECT_EQ(taken.size(), c.expected);
    for (size_t i = 0; i < taken.size(); ++i) {
      EXPECT_EQ(std::count(taken[i], taken[i] + c.piece_bytes, 0xA5), c.piece_bytes);
    }
    // A piece given back comes back zeroed for the next request that fits.
    pieces.give(taken[0], c.piece_bytes);
    EXPECT_EQ(pieces.take(c.piece_bytes + 4096), nullptr);
    unsigned char* again = pieces.take(c.piece_bytes);
    EXPECT_EQ(again, taken[0]);
    EXPECT_TRUE(all_zero(again, c.piece_bytes));
  }
}

TEST(ZeroedPieces, ArraysTakeThemOnlyWhileTheThreadNamesThem) {
  constexpr size_t kCount = 50000;  // 200 KB of uint32_t
  ZeroedPieces pieces(1, 1 << 20);
  const unsigned char* from_pieces = nullptr;
  {
    const ZeroedFrom from(pieces);
    ZeroedArray<uint32_t> first(kCount);
    from_pieces = reinterpret_cast<const unsigned char*>(first.data());
    std::fill(first.all().begin(), first.all().end(), 7u);
    // The only piece is taken: the next array has memory of its own.
    ZeroedArray<uint32_t> second(kCount);
    EXPECT_NE(reinterpret_cast<const unsigned char*>(second.data()), from_pieces);
    EXPECT_TRUE(
        std::all_of(second.all().begin(), second.all().end(), [](uint32_t v) { return v == 0; }));
    // A moved array keeps its piece until it goes.
    ZeroedArray<uint32_t> moved(std::move(first));
    EXPECT_EQ(reinterpret_cast<const unsigned char*>(moved.data()), from_pieces);
  }
  {
    // Outside a ZeroedFrom an array never takes a piece.
    ZeroedArray<uint32_t> outside(kCount);
    EXPECT_NE(reinterpret_cast<const unsigned char*>(outside.data()), from_pieces);
  }
  const ZeroedFrom from(pieces);
  ZeroedArray<uint32_t> reused(kCount);
  EXPECT_EQ(reinterpret_cast<const unsigned char*>(reused.data()), from_pieces);
  EXPECT_TRUE(
      std::all_of(reused.all().begin(), reused.all().end(), [](uint32_t v) { return v == 0; }));
}

}  // namespace
