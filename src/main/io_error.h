// A file that cannot be read or written: the message names the file and the
// reason; the driver prints it and exits with kExitIoError.
#pragma once

#include <stdexcept>
#include <string>

#include "common/failures.h"

namespace vrel {

class IoError : public std::runtime_error {
 public:
  IoError(Failure id, const std::string& message) : std::runtime_error(message), id_(id) {}
  Failure id() const { return id_; }

 private:
  Failure id_;
};

// "<failure text> <role> '<name>': <strerror(errno_value)>", for example
// "cannot open input file 'a.txt': No such file or directory".
[[noreturn]] void throw_io_error(Failure id, const std::string& role, const std::string& name,
                                 int errno_value);

// "<role> '<name>' <failure text>", for example
// "lz77 file 'a.txt.lz77' changed size while being read".
std::string file_failure_message(Failure id, const std::string& role, const std::string& name);

}  // namespace vrel
