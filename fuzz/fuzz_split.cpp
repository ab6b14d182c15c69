// Fuzz target: the split value.
//
// The input is parsed as JSON text the way the command reads a split file
// (comments not allowed) and converted into the split's lengths as the
// command converts it; these then cut a fixed token stream of
// 3 x 4096 + 100 items plus the end marker with get_simple_split, the way the
// container encoder calls it (default length 2097152).
// Properties: no crash or sanitizer report; an accepted split is contiguous
// from byte 0, strictly increasing, ends right after the end marker, and no
// block holds more than 2097152 symbols; the container that VrelEncode
// writes with those lengths decodes to the same tokens and report.
#include <sstream>
#include <string>
#include <vector>

#include "common/format.h"
#include "fuzz_common.h"
#include "lz77/lz77.h"
#include "optimizers/block_split.h"
#include "split_value/split_value.h"
#include "vrel/vrel.h"

namespace {

constexpr size_t kItems = 3 * vrel::kBlockUnit + 100;

// Literals and short matches in a fixed pseudo-random mix, then the end marker.
std::string make_tokens() {
  std::string s;
  auto put = [&](unsigned t) {
    s.push_back(static_cast<char>(t & 0xFF));
    s.push_back(static_cast<char>(t >> 8));
  };
  uint32_t state = 12345;
  for (size_t i = 0; i < kItems; ++i) {
    state = state * 1103515245u + 12345u;
    const unsigned r = (state >> 16) & 0x7FFF;
    if (i > 8 && r % 4 == 0) {
      put(256 + r % 8);  // match of 3..10 bytes
      put(1 + r % 8);    // at a distance that stays inside the data
    } else {
      put(r & 0xFF);
    }
  }
  put(vrel::kFirstLengthToken);
  put(vrel::kEndMarkerDistance);
  return s;
}

size_t symbols_in(std::string_view stretch) {
  size_t n = 0;
  for (size_t i = 0; i < stretch.size() / 2; ++i, ++n) {
    if (vrel_fuzz::token_at(stretch, i) >= 256) ++i;
  }
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  vrel_fuzz::silence_stdout();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string tokens = make_tokens();
  std::vector<vrel::SplitLength> split;
  if (!vrel_fuzz::accepts([&] {
        split = vrel::split_lengths(
            nlohmann::json::parse(vrel_fuzz::view(data, size), nullptr, true, false));
      })) {
    return 0;
  }
  std::vector<vrel::BlockInfo> blocks;
  if (!vrel_fuzz::accepts(
          [&] { blocks = vrel::get_simple_split(tokens, vrel::kMaxBlockSymbols, split); })) {
    return 0;
  }
  if (blocks.empty()) vrel_fuzz::broken("no block for a non-empty stream");
  uint64_t start = 0;
  for (const vrel::BlockInfo& b : blocks) {
    if (b.end <= start || b.end > tokens.size() || b.end % 2 != 0) {
      vrel_fuzz::broken("blocks not contiguous and increasing");
    }
    const size_t symbols = symbols_in(std::string_view(tokens).substr(start, b.end - start));
    if (symbols > vrel::kMaxBlockSymbols) vrel_fuzz::broken("block longer than the format allows");
    start = b.end;
  }
  if (start != tokens.size()) vrel_fuzz::broken("the last block does not end at the end marker");

  std::ostringstream container;
  const nlohmann::json encoded = vrel::VrelEncode(container, tokens, vrel::OPT_NORMAL, split);
  if (encoded.size() != blocks.size()) vrel_fuzz::broken("VrelEncode cut other blocks");
  std::ostringstream restored;
  const nlohmann::json decoded = vrel::VrelDecode(restored, container.str());
  if (restored.str() != tokens) vrel_fuzz::broken("the tokens do not come back");
  if (decoded != encoded) vrel_fuzz::broken("the decoder's report differs from the encoder's");
  return 0;
}
