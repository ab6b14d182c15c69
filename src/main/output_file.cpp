// Temporary-file-then-rename output files.
#include "main/output_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "main/interrupt_cleanup.h"
#include "main/io_error.h"
#include "main/replaced_files.h"

namespace vrel {

namespace {

constexpr const char* kTempPrefix = ".";
constexpr const char* kTempSuffix = ".tmp-XXXXXX";  // mkostemp's random part

// ".<final name>.tmp-XXXXXX" in the final name's folder. The final name is
// cut where needed so that the temporary's name is no longer than a folder
// entry may be: any final name that is legal has a temporary.
std::string temp_name_for(const std::string& final_name) {
  const size_t slash = final_name.rfind('/');
  const std::string dir = slash == std::string::npos ? "" : final_name.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? final_name : final_name.substr(slash + 1);
  const size_t room = NAME_MAX - std::strlen(kTempPrefix) - std::strlen(kTempSuffix);
  if (base.size() > room) base.resize(room);
  return dir + kTempPrefix + base + kTempSuffix;
}

// Puts the complete temporary file under the final name. A plain rename over
// an existing file makes ext4 write the new file's data out at once (its
// replace-by-rename safeguard), which costs about half a millisecond per file
// and dominates a run on a small input. Exchanging the two names and then
// removing the old file avoids that and is just as atomic: at every moment
// the final name holds either the old file or the complete new one. The old
// file, now under the temporary name, keeps the temporary's cleanup slot
// until it is removed (main/replaced_files.h); sets `slot` to -1 when the
// slot is no longer the caller's.
int put_in_place(const std::string& temp_name, const std::string& final_name, int& slot) {
  struct stat existing {};
  if (::lstat(final_name.c_str(), &existing) == 0 && S_ISREG(existing.st_mode) &&
      ::renameat2(AT_FDCWD, temp_name.c_str(), AT_FDCWD, final_name.c_str(), RENAME_EXCHANGE) ==
          0) {
    remove_replaced(temp_name, slot, static_cast<uint64_t>(existing.st_size));
    slot = -1;
    return 0;
  }
  return ::rename(temp_name.c_str(), final_name.c_str());
}

mode_t current_umask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

}  // namespace

OutputFile::OutputFile(std::string final_name, std::string role, mode_t permissions)
    : final_name_(std::move(final_name)),
      role_(std::move(role)),
      final_mode_(permissions & ~current_umask()),
      stream_(nullptr) {
  std::vector<char> pattern;
  const std::string templ = temp_name_for(final_name_);
  pattern.assign(templ.begin(), templ.end());
  pattern.push_back('\0');
  {
    const CleanupSignalsBlocked hold;             // an interruption now still removes the file
    fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);  // mode 0600
    if (fd_ < 0) throw_io_error(Failure::kCannotCreate, role_, final_name_, errno);
    cleanup_slot_ = register_temp_file(pattern.data());
  }
  temp_name_ = pattern.data();
  buffer_ = std::make_unique<FdStreamBuf>(fd_);
  stream_.rdbuf(buffer_.get());
}

OutputFile::~OutputFile() { discard(); }

void OutputFile::discard() {
  // The writer thread, if any, stops before its descriptor closes.
  stream_.rdbuf(nullptr);
  buffer_.reset();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!committed_) ::unlink(temp_name_.c_str());
  committed_ = true;  // nothing of this file is left to remove
  unregister_temp_file(cleanup_slot_);
  cleanup_slot_ = -1;
}

void OutputFile::fail_write(int error) const {
  throw_io_error(Failure::kCannotWrite, role_, final_name_, error != 0 ? error : EIO);
}

void OutputFile::flush() {
  if (!buffer_->flush_all() || !stream_) fail_write(buffer_->error());
}

void OutputFile::commit() {
  flush();
  // A file system without Unix permissions may refuse the change; the file
  // then keeps what it was created with, which is never more open.
  ::fchmod(fd_, final_mode_);
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) fail_write(errno);
  if (put_in_place(temp_name_, final_name_, cleanup_slot_) != 0) fail_write(errno);
  committed_ = true;
  unregister_temp_file(cleanup_slot_);
  cleanup_slot_ = -1;
}

void write_file(const std::string& name, const std::string& role, const std::string& text,
                mode_t permissions) {
  OutputFile file(name, role, permissions);
  file.stream().write(text.data(), static_cast<std::streamsize>(text.size()));
  file.commit();
}

}  // namespace vrel
