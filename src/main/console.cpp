// Standard output through an FdStreamBuf on descriptor 1 instead of the C
// library's stream, which forgets why a write failed once it has dropped the
// data: the first failure's errno is kept until the run reports it.
#include "main/console.h"

#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>

#include "main/fd_streambuf.h"
#include "main/io_error.h"

namespace vrel {

namespace {
constexpr int kStandardOutput = 1;

// Lives until the process ends (std::cout is flushed after static objects go).
FdStreamBuf* console_buffer = nullptr;
}  // namespace

void attach_console() {
  console_buffer = new FdStreamBuf(kStandardOutput);
  std::cout.rdbuf(console_buffer);
}

void flush_console() {
  std::cout.flush();
  if (console_buffer == nullptr || (console_buffer->flush_all() && std::cout.good())) return;
  const int error = console_buffer->error();
  throw IoError(Failure::kCannotWriteConsole,
                std::string(failure_text(Failure::kCannotWriteConsole)) + ": " +
                    std::strerror(error != 0 ? error : EIO));
}

}  // namespace vrel
