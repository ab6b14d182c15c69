// diff_tokens: the first item where two token streams differ, with a few
// items of context on each side.
#include <deque>

#include "inspect/diff.h"
#include "inspect/token_items.h"

namespace vrel::inspect {

namespace {

std::string line(const Item& item) {
  return "token " + std::to_string(item.index) + " offset " + std::to_string(item.offset) + ": " +
         describe(item);
}

}  // namespace

bool diff_tokens(const InputFile& a, const InputFile& b, std::ostream& out) {
  const std::string_view va = a.bytes;
  const std::string_view vb = b.bytes;
  ItemReader ra;
  ItemReader rb;
  ra.reset_piece(va.substr(0, va.size() & ~size_t{1}));
  rb.reset_piece(vb.substr(0, vb.size() & ~size_t{1}));
  std::deque<Item> before;  // the last items, equal on both sides
  Item ia;
  Item ib;
  for (;;) {
    const bool has_a = ra.next(ia);
    const bool has_b = rb.next(ib);
    if (!has_a && !has_b) break;
    if (has_a && has_b && ia == ib) {
      before.push_back(ia);
      if (before.size() > kContextItems) before.pop_front();
      continue;
    }
    const Item& at = has_a ? ia : ib;
    out << "token " << at.index << " offset " << at.offset << ": "
        << (has_a ? describe(ia) : "end of stream") << " vs "
        << (has_b ? describe(ib) : "end of stream") << "\n";
    for (const Item& item : before) out << "  both " << line(item) << "\n";
    const auto context = [&out](const char* side, bool has, const Item& first, ItemReader& reader) {
      if (!has) return;
      out << "  " << side << " " << line(first) << "\n";
      Item item;
      for (int k = 0; k < kContextItems && reader.next(item); ++k) {
        out << "  " << side << " " << line(item) << "\n";
      }
    };
    context("A", has_a, ia, ra);
    context("B", has_b, ib, rb);
    return true;
  }
  // Same items; a trailing odd byte is all that can differ.
  out << "byte " << (std::min(va.size(), vb.size()) & ~size_t{1})
      << ": the streams differ only in a last "
      << "odd byte (" << va.size() << " vs " << vb.size() << " bytes)\n";
  return true;
}

}  // namespace vrel::inspect
