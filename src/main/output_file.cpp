// Temporary-file-then-rename output files.
#include "main/output_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "main/io_error.h"

namespace vrel {

namespace {

constexpr size_t kStreamBuffer = size_t{1} << 20;
constexpr mode_t kCreateMode = 0666;  // reduced by the umask, as for any new file

std::string temp_name_for(const std::string& final_name) {
  const size_t slash = final_name.rfind('/');
  const std::string dir = slash == std::string::npos ? "" : final_name.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? final_name : final_name.substr(slash + 1);
  return dir + "." + base + ".tmp-XXXXXX";
}

mode_t current_umask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

}  // namespace

OutputFile::OutputFile(std::string final_name, std::string role)
    : final_name_(std::move(final_name)), role_(std::move(role)) {
  std::vector<char> pattern;
  const std::string templ = temp_name_for(final_name_);
  pattern.assign(templ.begin(), templ.end());
  pattern.push_back('\0');
  const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) throw_io_error("cannot create " + role_, final_name_, errno);
  temp_name_ = pattern.data();
  ::fchmod(fd, kCreateMode & ~current_umask());
  ::close(fd);
  buffer_ = std::make_unique<char[]>(kStreamBuffer);
  stream_.rdbuf()->pubsetbuf(buffer_.get(), kStreamBuffer);
  stream_.open(temp_name_, std::ios::binary | std::ios::trunc);
  if (!stream_) {
    const int error = errno;
    ::unlink(temp_name_.c_str());
    throw_io_error("cannot create " + role_, final_name_, error);
  }
}

OutputFile::~OutputFile() {
  if (!committed_) {
    stream_.close();
    ::unlink(temp_name_.c_str());
  }
}

void OutputFile::commit() {
  errno = 0;
  stream_.flush();
  if (!stream_) throw_io_error("cannot write " + role_, final_name_, errno ? errno : EIO);
  stream_.close();
  if (stream_.fail()) throw_io_error("cannot write " + role_, final_name_, errno ? errno : EIO);
  if (::rename(temp_name_.c_str(), final_name_.c_str()) != 0) {
    throw_io_error("cannot write " + role_, final_name_, errno);
  }
  committed_ = true;
}

void write_file(const std::string& name, const std::string& role, const std::string& text) {
  OutputFile file(name, role);
  file.stream().write(text.data(), static_cast<std::streamsize>(text.size()));
  file.commit();
}

}  // namespace vrel
