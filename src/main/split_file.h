// The split file: a JSON value listing block lengths, parsed whole.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace vrel {

// Thrown when the split file is not valid JSON; what() is the JSON library's
// own parse error text.
class SplitFileError : public std::runtime_error {
 public:
  SplitFileError(const std::string& library_text, std::string file_name)
      : std::runtime_error(library_text), file_name_(std::move(file_name)) {}
  const std::string& file_name() const { return file_name_; }

 private:
  std::string file_name_;
};

// Parses the file (comments not allowed). Throws IoError when the file cannot
// be read and SplitFileError when it is not JSON.
nlohmann::json read_split_file(const std::string& name);

}  // namespace vrel
