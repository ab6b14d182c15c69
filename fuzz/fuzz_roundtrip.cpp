// Fuzz target: the whole compression round trip on arbitrary bytes.
//
// Byte 0 selects the split (bit 0: most effort); the rest is the data:
// compress -> VrelEncode -> VrelDecode -> decompress must give the data back
// exactly, the decoder must return the encoder's report, and the token file
// the decoder writes must be the one the compressor wrote.
// Properties: no crash, sanitizer report or rejection anywhere.
#include <sstream>
#include <string>

#include "common/format.h"
#include "fuzz_common.h"
#include "lz77/lz77.h"
#include "vrel/vrel.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  vrel_fuzz::silence_stdout();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const vrel::OPT_t opt = (data[0] & 1) ? vrel::OPT_BEST : vrel::OPT_NORMAL;
  const std::string_view original = vrel_fuzz::view(data + 1, size - 1);
  try {
    std::ostringstream token_file;
    vrel::compress(token_file, original, vrel::kMaxLength, vrel::kMaxOffset);
    const std::string tokens = token_file.str();
    std::ostringstream container;
    const nlohmann::json encoded = vrel::VrelEncode(container, tokens, opt, {});
    std::ostringstream decoded_tokens;
    const nlohmann::json decoded = vrel::VrelDecode(decoded_tokens, container.str());
    if (decoded_tokens.str() != tokens) vrel_fuzz::broken("the token stream does not come back");
    if (decoded != encoded) vrel_fuzz::broken("the decoder's report differs from the encoder's");
    std::ostringstream restored;
    vrel::decompress(restored, decoded_tokens.str(), vrel::kMaxOffset);
    if (restored.str() != original) vrel_fuzz::broken("the data do not come back");
  } catch (const std::exception& e) {
    vrel_fuzz::broken(std::string("a valid round trip failed: ") + e.what());
  }
  return 0;
}
