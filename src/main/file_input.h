// Reading whole files into memory, with every failure reported.
#pragma once

#include <sys/types.h>

#include <string>

#include "main/file_bytes.h"

namespace vrel {

// A file's whole content and its permission bits (rwx for owner, group and
// others) as they were when it was opened.
struct InputFile {
  FileBytes bytes;
  mode_t permissions = 0;
};

// The whole content of the file; throws IoError naming the file and the
// reason when it cannot be opened or read, is a directory, or changes size
// while it is being read.
InputFile read_input_file(const std::string& name, const std::string& role);
// The same, for a file whose permission bits do not matter.
FileBytes read_whole_file(const std::string& name, const std::string& role);

// True when both names exist and refer to the same file.
bool same_existing_file(const std::string& a, const std::string& b);

}  // namespace vrel
