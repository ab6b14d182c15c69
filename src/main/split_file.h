// The split file: a JSON value listing block lengths, parsed whole and
// handed on as the split's lengths.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "common/failures.h"
#include "optimizers/split_length.h"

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

// Thrown when a value of the split file cannot be used as a block length
// (wrong type, out of range, not a multiple of the block unit); what() is the
// original failure line (a failed check or the JSON library's type error).
class SplitValueError : public std::runtime_error {
 public:
  SplitValueError(const std::string& original, std::string file_name)
      : std::runtime_error(original), file_name_(std::move(file_name)) {}
  const std::string& file_name() const { return file_name_; }

 private:
  std::string file_name_;
};

// True for the failed checks that judge a split length.
bool is_split_length_failure(Failure id);

// Parses the file (comments not allowed) and converts its values into the
// split's lengths (split_value/split_value.h), whose unusable values fail only
// when a block takes them. Throws IoError when the file cannot be read and
// SplitFileError when it is not JSON.
std::vector<SplitLength> read_split_file(const std::string& name);

}  // namespace vrel
