// The items of a token stream, one at a time, each with its token index (the
// position of its first 16-bit token, from 0; a match takes two) and its
// uncompressed offset (the bytes the items before it expand to).
//
// Items: a literal (token 0-255, one byte), a match (length token 256-511 =
// length + 253, then a distance token 1-4095), the end marker (a length token
// followed by the distance 4096). What cannot be an item is walked past too,
// so a damaged stream is described to its end: a token above 511 where an
// item starts (one token), a distance of 0 or above 4096 (two tokens), a
// length token with no distance after it (the last token).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vrel::inspect {

enum class ItemKind { kLiteral, kMatch, kEndMarker, kBadSymbol, kBadDistance, kNoDistance };

struct Item {
  ItemKind kind = ItemKind::kLiteral;
  uint64_t index = 0;   // token index of the first token
  uint64_t offset = 0;  // uncompressed offset
  uint16_t token = 0;   // the first token
  uint16_t distance = 0;
  unsigned tokens() const {
    return kind == ItemKind::kLiteral || kind == ItemKind::kBadSymbol ||
                   kind == ItemKind::kNoDistance
               ? 1
               : 2;
  }
  // Uncompressed bytes the item stands for (a damaged match counts its length).
  uint64_t expands_to() const;
  bool operator==(const Item& other) const {
    return kind == other.kind && token == other.token && distance == other.distance;
  }
};

// Reads items from whole tokens; index and offset run on across calls of
// next() and across the pieces given to reset_piece().
class ItemReader {
 public:
  ItemReader() = default;
  ItemReader(uint64_t index, uint64_t offset) : index_(index), offset_(offset) {}
  // Continues in piece (an even number of bytes), from its start.
  void reset_piece(std::string_view piece) {
    piece_ = piece;
    pos_ = 0;
  }
  // The next item of the piece, false when it is used up.
  bool next(Item& item);
  uint64_t index() const { return index_; }
  uint64_t offset() const { return offset_; }

 private:
  std::string_view piece_;
  size_t pos_ = 0;
  uint64_t index_ = 0;
  uint64_t offset_ = 0;
};

// "literal 97 'a'", "literal 10", "match length 4 distance 12", "end marker",
// "token 600 (not a symbol)", "match length 4 distance 0 (no such distance)",
// "length token 259 without a distance".
std::string describe(const Item& item);

}  // namespace vrel::inspect
