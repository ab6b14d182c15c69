// The decompressor over a token stream held in several pieces (a container's
// blocks decoded apart), with exactly the output, diagnostic and checks that
// decompress_chunked gives for their concatenation; an item may span two
// pieces. Each piece holds whole tokens (an even number of bytes).
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

namespace vrel {

void decompress_pieces(std::span<const std::string_view> pieces, int32_t Max_Offset,
                       const std::function<void(std::string_view)>& sink);

}  // namespace vrel
