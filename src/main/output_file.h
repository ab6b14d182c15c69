// An output file that appears under its final name only when complete.
//
// The content goes to a temporary file in the same folder; commit() flushes,
// checks every write, closes it and renames it over the final name. A file
// that is never committed (a failed check, an I/O error) is removed, so a
// failed run neither leaves a half-written file under the final name nor
// destroys an existing file of that name.
//
// Permissions: the temporary file is created readable and writable by its
// owner only, and commit() gives it its final mode, the permission bits of
// the file its content comes from reduced by the umask, before it appears
// under its final name; so an output is never readable by more users than
// its source, not even while it is being written.
#pragma once

#include <sys/types.h>

#include <memory>
#include <ostream>
#include <string>

#include "main/fd_streambuf.h"

namespace vrel {

class OutputFile {
 public:
  // Creates the temporary file; throws IoError when that is impossible.
  // permissions: those of the source file (the umask still applies).
  OutputFile(std::string final_name, std::string role, mode_t permissions);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  std::ostream& stream() { return stream_; }
  // Writes out everything streamed so far; throws IoError on failure.
  void flush();
  // Makes the file visible under its final name; throws IoError on failure.
  void commit();
  // Removes the temporary at once, freeing its space (after a failed commit
  // too); nothing may be written or committed after it.
  void discard();

 private:
  // Throws the IoError of a failed write (errno error, or EIO when unknown).
  [[noreturn]] void fail_write(int error) const;

  std::string final_name_;
  std::string role_;
  std::string temp_name_;
  mode_t final_mode_;
  int fd_ = -1;
  int cleanup_slot_ = -1;
  std::unique_ptr<FdStreamBuf> buffer_;
  std::ostream stream_;
  bool committed_ = false;
};

// Writes text as the whole content of a file, through an OutputFile.
void write_file(const std::string& name, const std::string& role, const std::string& text,
                mode_t permissions);

}  // namespace vrel
