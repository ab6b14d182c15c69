// The decompressor's two callers' forms: restored bytes written to a stream,
// or collected in a string. Both hand the decoding to decompress_chunked.
#include <string>

#include "lz77/lz77.h"
#include "progress/progress.h"

namespace vrel {

void decompress(std::ostream& out, std::string_view istr, int32_t Max_Offset) {
  decompress_chunked(istr, Max_Offset, [&out](std::string_view chunk) {
    out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    progress_add(chunk.size());
  });
}

std::string decompress_to_string(std::string_view istr, int32_t Max_Offset) {
  std::string result;
  decompress_chunked(istr, Max_Offset, [&result](std::string_view chunk) { result += chunk; });
  return result;
}

}  // namespace vrel
