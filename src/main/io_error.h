// A file that cannot be read or written: the message names the file and the
// reason; the driver prints it and exits with kExitIoError.
#pragma once

#include <stdexcept>
#include <string>

namespace vrel {

class IoError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// "<what> '<name>': <strerror(errno_value)>"
[[noreturn]] void throw_io_error(const std::string& what, const std::string& name, int errno_value);

}  // namespace vrel
