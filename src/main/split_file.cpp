// Reads the split file whole and parses it strictly (no comments).
#include "main/split_file.h"

#include "main/file_input.h"

namespace vrel {

nlohmann::json read_split_file(const std::string& name) {
  const std::string text = read_whole_file(name, "split file");
  try {
    return nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/true,
                                 /*ignore_comments=*/false);
  } catch (const nlohmann::json::parse_error& error) {
    throw SplitFileError(error.what(), name);
  }
}

}  // namespace vrel
