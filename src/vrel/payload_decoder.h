// Decoding of a block payload into tokens (used by BlockDecode).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "huffman/huffman.h"

namespace vrel {

// Decodes the payload with the literal/length tree and the (not widened)
// distance-code tree, appending 16-bit little-endian tokens to tokens, until
// the budget is used up, right after the end marker, or at the end of the
// payload. Returns the number of symbols decoded. Fails "curr != nullptr" for
// a bit that leads to a missing child (or follows a length token when there is
// no distance tree), exactly where the bit-by-bit walk would.
uint64_t decode_payload(std::string& tokens, const unsigned char* payload, size_t payload_bytes,
                        const MinHeapNode* literal_root, const MinHeapNode* dist_root,
                        uint32_t budget);

}  // namespace vrel
