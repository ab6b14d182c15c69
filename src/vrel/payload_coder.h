// The payload coders of BlockEncode: the codes of a block's items appended
// after its header bytes, padded with zero bits to a whole 64-bit word.
//
// Both coders write the same bits. The plain one walks item by item and
// checks every code as it is met, so its failures come in walk order (a
// symbol of 512 or more, a symbol without a code, a length token without a
// distance, a distance outside 1..4096). The fast one takes whole groups of
// tokens, keeps no per-code branches and declines (gives no count) at any
// fault or when some code is too long for it; the caller then runs the plain
// one from the start, which reports the fault exactly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "lz77/token_groups.h"
#include "vrel/flat_codes.h"

namespace vrel {

// Tokens coded between two checks of the room left in the output: a token
// takes at most 4 bytes (a literal code is at most 32 bits, a match at most
// 22 + 15 + 10 bits for its two tokens) unless a code is long. A check comes
// before each group or item of the walk, which may run up to a group and the
// token after it past the chunk's last token.
inline constexpr size_t kChunkTokens = 4096;
inline constexpr size_t kMaxBytesPerToken = 4;
inline constexpr size_t kChunkBytes = (kChunkTokens + kTokenGroup + 1) * kMaxBytesPerToken;

// Both append to block (which holds the header bytes, kPayloadOffset of them)
// and return the number of items coded; size_hint is the expected payload
// size (room is made for it at once). code_payload is the plain coder
// (block_encode.cpp) and raises the walk's first fault; code_payload_fast
// leaves block in an unspecified state when it declines.
uint64_t code_payload(std::string& block, std::string_view istr, const FlatCodes& codes,
                      size_t size_hint);
std::optional<uint64_t> code_payload_fast(std::string& block, std::string_view istr,
                                          const FlatCodes& codes, size_t size_hint);

// The fast coder, and the plain one over a fresh payload where it declines.
uint64_t code_block_payload(std::string& block, std::string_view istr, const FlatCodes& codes,
                            size_t size_hint);

}  // namespace vrel
