// Walking a token stream item by item, damaged items included.
#include "inspect/token_items.h"

#include "lz77/lz77.h"
#include "vrel/byte_order.h"

namespace vrel::inspect {

// A length token of 256 gives 256 - 253 = 3 bytes. The end marker, a bad symbol and a length token
// without a distance add nothing to the offset.
uint64_t Item::expands_to() const {
  switch (kind) {
    case ItemKind::kLiteral:
      return 1;
    case ItemKind::kMatch:
    case ItemKind::kBadDistance:
      return token - kLengthTokenBias;
    default:
      return 0;
  }
}

bool ItemReader::next(Item& item) {
  if (pos_ + 2 > piece_.size()) return false;
  const unsigned char* bytes = bytes_of(piece_.data());
  item = Item{};
  item.index = index_;
  item.offset = offset_;
  item.token = load_le16(bytes + pos_);
  pos_ += 2;
  if (item.token < kFirstLengthToken) {
    item.kind = ItemKind::kLiteral;
  } else if (item.token >= kSymbolLimit) {
    // Decided before a distance is looked for, so only this one token is consumed and the next
    // item starts right after it.
    item.kind = ItemKind::kBadSymbol;
  } else if (pos_ + 2 > piece_.size()) {
    item.kind = ItemKind::kNoDistance;
  } else {
    item.distance = load_le16(bytes + pos_);
    pos_ += 2;
    // Tested before the range check, so distance 4096 makes an end marker after any length token.
    if (item.distance == kEndMarkerDistance) {
      item.kind = ItemKind::kEndMarker;
    } else if (item.distance == 0 || item.distance > kMaxOffset) {
      item.kind = ItemKind::kBadDistance;
    } else {
      item.kind = ItemKind::kMatch;
    }
  }
  // Must follow the choice of kind, on which both sums depend: a match with length token 259 at
  // index 5, offset 10 leaves index 7, offset 16.
  index_ += item.tokens();
  offset_ += item.expands_to();
  return true;
}

std::string describe(const Item& item) {
  const std::string length = std::to_string(item.token - kLengthTokenBias);
  switch (item.kind) {
    case ItemKind::kLiteral: {
      std::string text = "literal " + std::to_string(item.token);
      // Only printable ASCII is also shown as a character, so a newline stays "literal 10" and
      // cannot break the output line.
      if (item.token >= 0x20 && item.token < 0x7F) {
        text += " '";
        text += static_cast<char>(item.token);
        text += "'";
      }
      return text;
    }
    case ItemKind::kMatch:
      return "match length " + length + " distance " + std::to_string(item.distance);
    case ItemKind::kEndMarker:
      return "end marker";
    case ItemKind::kBadSymbol:
      return "token " + std::to_string(item.token) + " (not a symbol)";
    case ItemKind::kBadDistance:
      return "match length " + length + " distance " + std::to_string(item.distance) +
             " (no such distance)";
    case ItemKind::kNoDistance:
      break;
  }
  return "length token " + std::to_string(item.token) + " without a distance";
}

}  // namespace vrel::inspect
