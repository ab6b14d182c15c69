// Fuzz target: the LZ77 decompressor on an arbitrary token stream.
//
// The three entry points (stream, chunked sink, string) share one decoding;
// they must accept and reject the same inputs and produce the same bytes.
// Output is bounded by the input: at most 258 bytes per 4 input bytes.
#include <sstream>
#include <string>

#include "fuzz_common.h"
#include "lz77/lz77.h"

namespace {

constexpr uint64_t kMaxExpansionPerMatch = 258;
constexpr uint64_t kBytesPerMatch = 4;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  vrel_fuzz::silence_stdout();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view tokens = vrel_fuzz::view(data, size);
  std::ostringstream streamed;
  const bool ok_stream =
      vrel_fuzz::accepts([&] { vrel::decompress(streamed, tokens, vrel::kMaxOffset); });
  std::string chunked;
  const bool ok_chunked = vrel_fuzz::accepts([&] {
    vrel::decompress_chunked(tokens, vrel::kMaxOffset,
                             [&](std::string_view piece) { chunked.append(piece); });
  });
  std::string whole;
  const bool ok_string =
      vrel_fuzz::accepts([&] { whole = vrel::decompress_to_string(tokens, vrel::kMaxOffset); });
  if (ok_stream != ok_chunked || ok_stream != ok_string) {
    vrel_fuzz::broken("the decompressor's entry points disagree on acceptance");
  }
  if (!ok_stream) return 0;
  if (streamed.str() != chunked || chunked != whole) {
    vrel_fuzz::broken("the decompressor's entry points restore different bytes");
  }
  if (whole.size() > (size / kBytesPerMatch + 1) * kMaxExpansionPerMatch) {
    vrel_fuzz::broken("more output than the tokens can describe");
  }
  return 0;
}
