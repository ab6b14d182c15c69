// Reads the split file whole and parses it strictly (no comments).
#include "main/split_file.h"

#include <nlohmann/json.hpp>

#include "main/file_input.h"
#include "split_value/split_value.h"
#include "vrel/json_teardown.h"

namespace vrel {

bool is_split_length_failure(Failure id) {
  // The block-length rule, and the range rule for values that do not fit in 32 bits.
  return id == Failure::kSplitLengthRule || id == Failure::kSplitLengthRange;
}

std::vector<SplitLength> read_split_file(const std::string& name) {
  const FileBytes text = read_whole_file(name, "split file");
  nlohmann::json split;
  try {
    split = nlohmann::json::parse(text.view(), nullptr, /*allow_exceptions=*/true,
                                  /*ignore_comments=*/false);
  } catch (const nlohmann::json::parse_error& error) {
    throw SplitFileError(error.what(), name);
  }
  // The parsed value goes without allocating, also when converting it
  // fails for want of memory (see vrel/json_teardown.h).
  const auto release_split = release_on_unwind(split);
  std::vector<SplitLength> lengths = split_lengths(split);
  release_json(split);
  return lengths;
}

}  // namespace vrel
