// The output naming rule, keyed on the last occurrence of ".bin" in the last
// component of the input name: folder names never take part, so every output
// lands in the input's own folder.
#include "main/naming.h"

namespace vrel {

namespace {
constexpr const char* kBinMark = ".bin";
constexpr const char* kCompressedSuffix = ".vrelz";
constexpr const char* kCompressedBinSuffix = "_vrelz.bin";
}  // namespace

OutputName output_name(const std::string& input_name, bool decompress) {
  const size_t slash = input_name.rfind('/');
  const size_t base = slash == std::string::npos ? 0 : slash + 1;
  // ".bin" holds no '/', so a mark found at or after the base lies wholly in it.
  const size_t found = input_name.rfind(kBinMark);
  if (found == std::string::npos || found < base) {
    return {input_name + (decompress ? kBinMark : kCompressedSuffix), std::nullopt};
  }
  return {input_name.substr(0, found) + (decompress ? kBinMark : kCompressedBinSuffix), found};
}

}  // namespace vrel
