// Fuzz target: the Huffman-only encoder on an arbitrary token stream.
//
// Byte 0 selects the split (bit 0: most effort); the rest is the token
// stream. When the encoder accepts the stream, its container must decode:
// the decoder writes exactly the tokens the encoder was given, up to and
// including the end marker (or all of them when there is none), and returns
// the same report.
// Properties: no crash or sanitizer report; nothing accepted is lost.
#include <sstream>
#include <string>

#include "common/format.h"
#include "fuzz_common.h"
#include "lz77/lz77.h"
#include "vrel/vrel.h"

namespace {

// The tokens up to and including the end marker, or all when it is missing.
std::string_view through_end_marker(std::string_view tokens) {
  const size_t count = tokens.size() / 2;
  for (size_t i = 0; i < count; ++i) {
    if (vrel_fuzz::token_at(tokens, i) < 256) continue;
    if (i + 1 < count && vrel_fuzz::token_at(tokens, i + 1) == vrel::kEndMarkerDistance) {
      return tokens.substr(0, 2 * (i + 2));
    }
    ++i;
  }
  return tokens;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  vrel_fuzz::silence_stdout();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const vrel::OPT_t opt = (data[0] & 1) ? vrel::OPT_BEST : vrel::OPT_NORMAL;
  const std::string_view tokens = vrel_fuzz::view(data + 1, size - 1);
  std::ostringstream container;
  nlohmann::json encoded;
  if (!vrel_fuzz::accepts([&] { encoded = vrel::VrelEncode(container, tokens, opt, {}); })) {
    return 0;
  }
  const std::string file = container.str();
  std::ostringstream restored;
  nlohmann::json decoded;
  try {
    decoded = vrel::VrelDecode(restored, file);
  } catch (const std::exception& e) {
    vrel_fuzz::broken(std::string("an encoded container does not decode: ") + e.what());
  }
  if (restored.str() != through_end_marker(tokens)) {
    vrel_fuzz::broken("decoding gives other tokens than were encoded");
  }
  if (decoded != encoded) vrel_fuzz::broken("the decoder's report differs from the encoder's");
  return 0;
}
