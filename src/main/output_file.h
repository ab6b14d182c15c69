// An output file that appears under its final name only when complete.
//
// The content goes to a temporary file in the same folder; commit() flushes,
// checks every write, closes it and renames it over the final name. A file
// that is never committed (a failed check, an I/O error) is removed, so a
// failed run neither leaves a half-written file under the final name nor
// destroys an existing file of that name.
#pragma once

#include <memory>
#include <ostream>
#include <string>

#include "main/fd_streambuf.h"

namespace vrel {

class OutputFile {
 public:
  // Creates the temporary file; throws IoError when that is impossible.
  OutputFile(std::string final_name, std::string role);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  std::ostream& stream() { return stream_; }
  // Writes out everything streamed so far; throws IoError on failure.
  void flush();
  // Makes the file visible under its final name; throws IoError on failure.
  void commit();

 private:
  // Throws the IoError of a failed write (errno error, or EIO when unknown).
  [[noreturn]] void fail_write(int error) const;

  std::string final_name_;
  std::string role_;
  std::string temp_name_;
  int fd_ = -1;
  int cleanup_slot_ = -1;
  std::unique_ptr<FdStreamBuf> buffer_;
  std::ostream stream_;
  bool committed_ = false;
};

// Writes text as the whole content of a file, through an OutputFile.
void write_file(const std::string& name, const std::string& role, const std::string& text);

}  // namespace vrel
