// Reading whole files into memory, with every failure reported.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <stdexcept>
#include <string>

#include "main/file_bytes.h"

namespace vrel {

// A file's whole content and its permission bits (rwx for owner, group and
// others) as they were when it was opened.
struct InputFile {
  FileBytes bytes;
  mode_t permissions = 0;
};

// Thrown when a file that is not a regular file (a pipe, a device), whose
// size is known only at its end, holds more bytes than the reader's limit.
class StreamTooLong : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The whole content of the file; throws IoError naming the file and the
// reason when it cannot be opened or read, is a directory, or changes size
// while it is being read. A file that is not regular is read only up to
// stream_limit bytes: one byte more throws StreamTooLong, so an endless
// source cannot take all memory.
InputFile read_input_file(const std::string& name, const std::string& role,
                          size_t stream_limit = SIZE_MAX);
// The same, for a file whose permission bits do not matter.
FileBytes read_whole_file(const std::string& name, const std::string& role,
                          size_t stream_limit = SIZE_MAX);

// True when both names exist and refer to the same file.
bool same_existing_file(const std::string& a, const std::string& b);

}  // namespace vrel
