// Reads the split file whole and parses it strictly (no comments).
#include "main/split_file.h"

#include "main/file_input.h"

namespace vrel {

bool is_split_length_failure(Failure id) {
  // The block-length rule, and the range rule for values that do not fit in 32 bits.
  return id == Failure::kSplitLengthRule || id == Failure::kSplitLengthRange;
}

nlohmann::json read_split_file(const std::string& name) {
  const FileBytes text = read_whole_file(name, "split file");
  try {
    return nlohmann::json::parse(text.view(), nullptr, /*allow_exceptions=*/true,
                                 /*ignore_comments=*/false);
  } catch (const nlohmann::json::parse_error& error) {
    throw SplitFileError(error.what(), name);
  }
}

}  // namespace vrel
