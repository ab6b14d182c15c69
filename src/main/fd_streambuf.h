// A write-only stream buffer over a POSIX file descriptor that remembers the
// first error (errno) of any write, so that a full disk is reported as such.
#pragma once

#include <memory>
#include <streambuf>

namespace vrel {

class FdStreamBuf : public std::streambuf {
 public:
  explicit FdStreamBuf(int fd);
  ~FdStreamBuf() override;
  FdStreamBuf(const FdStreamBuf&) = delete;
  FdStreamBuf& operator=(const FdStreamBuf&) = delete;

  // Writes out the buffer; false when any write so far has failed.
  bool flush_all();
  // errno of the first failed write, or 0.
  int error() const { return error_; }

 protected:
  int_type overflow(int_type ch) override;
  std::streamsize xsputn(const char* data, std::streamsize size) override;
  int sync() override;

 private:
  bool write_out(const char* data, size_t size);

  int fd_;
  int error_ = 0;
  std::unique_ptr<char[]> buffer_;
};

}  // namespace vrel
