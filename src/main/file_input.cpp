// Whole-file reads through POSIX calls, so that a directory, an unreadable
// file or a file that grows or shrinks during the read is reported instead of
// being taken as (partly) empty.
#include "main/file_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "main/io_error.h"

namespace vrel {

namespace {

constexpr size_t kReadChunk = size_t{1} << 20;
// Read, write and execute for owner, group and others; never the set-id or
// sticky bits, which an output file must not inherit.
constexpr mode_t kPermissionBits = 0777;

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

void throw_io_error(Failure id, const std::string& role, const std::string& name, int errno_value) {
  throw IoError(id, std::string(failure_text(id)) + " " + role + " '" + name +
                        "': " + std::strerror(errno_value));
}

std::string file_failure_message(Failure id, const std::string& role, const std::string& name) {
  return role + " '" + name + "' " + failure_text(id);
}

InputFile read_input_file(const std::string& name, const std::string& role, size_t stream_limit) {
  FileDescriptor fd(::open(name.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) throw_io_error(Failure::kCannotOpen, role, name, errno);
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) throw_io_error(Failure::kCannotRead, role, name, errno);
  if (S_ISDIR(info.st_mode)) throw_io_error(Failure::kCannotRead, role, name, EISDIR);
  const mode_t permissions = info.st_mode & kPermissionBits;

  const bool regular = S_ISREG(info.st_mode);
  const size_t expected = regular ? static_cast<size_t>(info.st_size) : 0;
  const std::string changed = file_failure_message(Failure::kChangedWhileRead, role, name);
  if (expected > 0) {
    FileBytes mapped = FileBytes::map_file(
        fd.get(), expected,
        "vrel: " + file_failure_message(Failure::kChangedWhileMapped, role, name));
    if (mapped.data() != nullptr) {
      // A size that differs now means the file changed while it was mapped;
      // a truncation later is caught by the mapping's guard.
      struct stat now {};
      if (::fstat(fd.get(), &now) != 0 || static_cast<size_t>(now.st_size) != expected) {
        throw IoError(Failure::kChangedWhileRead, changed);
      }
      return {std::move(mapped), permissions};
    }
  }
  FileBytes content(regular ? expected : kReadChunk);
  size_t filled = 0;
  const auto read_some = [&](char* into, size_t room) {
    for (;;) {
      const ssize_t got = ::read(fd.get(), into, room);
      if (got >= 0) return static_cast<size_t>(got);
      if (errno != EINTR) throw_io_error(Failure::kCannotRead, role, name, errno);
    }
  };
  // Room for one byte past the limit shows that a stream goes beyond it.
  const size_t stream_room = stream_limit == SIZE_MAX ? SIZE_MAX : stream_limit + 1;
  for (;;) {
    if (filled == content.capacity()) {
      if (regular) break;
      if (filled >= stream_room) throw StreamTooLong(role + " '" + name + "' is too long");
      content.reserve(std::min(2 * content.capacity(), stream_room));
    }
    const size_t got = read_some(content.data() + filled, content.capacity() - filled);
    if (got == 0) break;
    filled += got;
  }
  if (!regular && filled > stream_limit) throw StreamTooLong(role + " '" + name + "' is too long");
  // A regular file must end where its size said: one more byte (or fewer
  // bytes than announced) means it changed while it was read.
  char probe = 0;
  if (regular && (filled != expected || read_some(&probe, 1) != 0)) {
    throw IoError(Failure::kChangedWhileRead, changed);
  }
  content.set_size(filled);
  return {std::move(content), permissions};
}

FileBytes read_whole_file(const std::string& name, const std::string& role, size_t stream_limit) {
  return read_input_file(name, role, stream_limit).bytes;
}

bool same_existing_file(const std::string& a, const std::string& b) {
  struct stat sa {
  }, sb{};
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace vrel
