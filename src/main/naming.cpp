// The output naming rule, keyed on the last occurrence of ".bin" anywhere in
// the input name.
#include "main/naming.h"

namespace vrel {

namespace {
constexpr const char* kBinMark = ".bin";
constexpr const char* kCompressedSuffix = ".vrelz";
constexpr const char* kCompressedBinSuffix = "_vrelz.bin";
}  // namespace

OutputName output_name(const std::string& input_name, bool decompress) {
  const size_t found = input_name.rfind(kBinMark);
  if (found == std::string::npos) {
    return {input_name + (decompress ? kBinMark : kCompressedSuffix), std::nullopt};
  }
  return {input_name.substr(0, found) + (decompress ? kBinMark : kCompressedBinSuffix), found};
}

}  // namespace vrel
