// The decompressor over a token stream held in several pieces (a container's
// blocks decoded apart), with exactly the output, diagnostic and checks that
// decompress_chunked gives for their concatenation; an item may span two
// pieces. Each piece holds whole tokens (an even number of bytes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <span>
#include <string_view>

namespace vrel {

void decompress_pieces(std::span<const std::string_view> pieces, int32_t Max_Offset,
                       const std::function<void(std::string_view)>& sink);

namespace lz77_detail {
class Decoder;
}

// The same decompressor fed one piece at a time, for a stream whose pieces are
// not all held at once. feed() decodes every item that lies wholly in what it
// has been given and returns how many tokens at the end of the piece it left
// (0, or 1: a length token whose distance token has not arrived); the caller
// passes those tokens again at the front of the next piece. The piece given
// with last = true ends the stream: a length token left then fails as at the
// end of any stream. Output, checks and their order are those of
// decompress_pieces over the concatenation; the buffer-capability diagnostic
// goes to `diagnostics` instead of standard output. Nothing after the end
// marker is decoded. The decompressor keeps its own sink (a lambda may be
// passed directly); diagnostics must outlive it.
class PieceDecompressor {
 public:
  PieceDecompressor(int32_t Max_Offset, std::function<void(std::string_view)> sink,
                    std::ostream& diagnostics);
  ~PieceDecompressor();
  PieceDecompressor(const PieceDecompressor&) = delete;
  PieceDecompressor& operator=(const PieceDecompressor&) = delete;

  size_t feed(std::string_view piece, bool last);

 private:
  // Declared before the decoder, which refers to it, so that it outlives it.
  std::function<void(std::string_view)> sink_;
  std::unique_ptr<lz77_detail::Decoder> decoder_;
};

}  // namespace vrel
