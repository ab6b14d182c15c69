// Whether a stretch of a token stream restores to bytes already known,
// without restoring it: a stretch can then be checked apart from the others,
// each with its real history taken from the known bytes.
//
// The decompressor restores a literal as its byte and a match of length L
// (length token L + 253, at most 511) and distance D (1 .. Max_Offset) as a
// copy from D bytes back, and stops at the end marker (a length token with
// the distance Max_Offset + 1). So where the bytes restored before position
// p are known[0, p), the items at p restore to known[p, ...) exactly when
// every literal equals its byte and every match repeats, byte for byte, the
// bytes D back (with D at most p, so that no filler byte of the initial
// window is read). A stretch that passes fails no check of the decompressor
// and prints no diagnostic; any other stretch is simply not vouched for.
#pragma once

#include <cstdint>
#include <string_view>

namespace vrel {

struct RestoreCheck {
  bool exact = false;     // every item restores to the known bytes
  bool ended = false;     // the stretch's last item is the end marker
  uint64_t restored = 0;  // bytes the items restore to
};

// Checks the items of `tokens` (whole items, the first at an item boundary),
// restored after known[0, at), against known[at, ...). Exact only when the
// stretch holds nothing past an end marker and ends with a whole item.
RestoreCheck check_restore(std::string_view tokens, std::string_view known, uint64_t at,
                           int32_t max_offset);

}  // namespace vrel
