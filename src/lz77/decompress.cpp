// The decompressor's callers' forms: restored bytes written to a stream, or
// collected in a string, for any stream or for a token file that must be
// whole. All hand the decoding to decompress_chunked.
#include <string>

#include "common/check.h"
#include "lz77/lz77.h"
#include "progress/progress.h"

namespace vrel {

bool decompress(std::ostream& out, std::string_view istr, int32_t Max_Offset) {
  return decompress_chunked(istr, Max_Offset, [&out](std::string_view chunk) {
    out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    progress_add(chunk.size());
  });
}

std::string decompress_to_string(std::string_view istr, int32_t Max_Offset) {
  std::string result;
  decompress_chunked(istr, Max_Offset, [&result](std::string_view chunk) { result += chunk; });
  return result;
}

// A missing end marker is placed at the end of the stream: the token count
// and the bytes restored.
void decompress_token_file(std::ostream& out, std::string_view istr, int32_t Max_Offset) {
  uint64_t restored = 0;
  const bool ended = decompress_chunked(istr, Max_Offset, [&](std::string_view chunk) {
    out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    progress_add(chunk.size());
    restored += chunk.size();
  });
  try {
    VREL_CHECK(ended, kTokenFileNoEndMarker);
  } catch (CheckFailure& failure) {
    failure.place().token = istr.size() / 2;
    failure.place().uncompressed = restored;
    throw;
  }
}

std::string decompress_token_file_to_string(std::string_view istr, int32_t Max_Offset) {
  std::string result;
  const bool ended =
      decompress_chunked(istr, Max_Offset, [&result](std::string_view chunk) { result += chunk; });
  VREL_CHECK(ended, kTokenFileNoEndMarker);
  return result;
}

}  // namespace vrel
