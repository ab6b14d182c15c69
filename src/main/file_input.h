// Reading whole files into memory, with every failure reported.
#pragma once

#include <string>

#include "main/file_bytes.h"

namespace vrel {

// The whole content of the file; throws IoError naming the file and the
// reason when it cannot be opened or read, is a directory, or changes size
// while it is being read.
FileBytes read_whole_file(const std::string& name, const std::string& role);

// True when both names exist and refer to the same file.
bool same_existing_file(const std::string& a, const std::string& b);

}  // namespace vrel
