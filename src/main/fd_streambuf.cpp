// Buffered writes to a file descriptor; large writes bypass the buffer.
#include "main/fd_streambuf.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vrel {

namespace {
// Small enough to come from the heap (no mapping of its own to make and undo
// on every output file); writes of this size or more go to the file directly,
// after what is buffered, instead of passing through the buffer.
constexpr size_t kBufferSize = size_t{1} << 16;
}  // namespace

FdStreamBuf::FdStreamBuf(int fd)
    : fd_(fd), buffer_(std::make_unique_for_overwrite<char[]>(kBufferSize)) {
  setp(buffer_.get(), buffer_.get() + kBufferSize);
}

FdStreamBuf::~FdStreamBuf() = default;

bool FdStreamBuf::write_out(const char* data, size_t size) {
  while (size > 0 && error_ == 0) {
    const ssize_t done = ::write(fd_, data, size);
    if (done < 0) {
      if (errno == EINTR) continue;
      error_ = errno;
    } else {
      data += done;
      size -= static_cast<size_t>(done);
    }
  }
  return error_ == 0;
}

bool FdStreamBuf::flush_all() {
  const bool ok = write_out(pbase(), static_cast<size_t>(pptr() - pbase()));
  setp(buffer_.get(), buffer_.get() + kBufferSize);
  return ok;
}

FdStreamBuf::int_type FdStreamBuf::overflow(int_type ch) {
  if (!flush_all()) return traits_type::eof();
  if (!traits_type::eq_int_type(ch, traits_type::eof())) {
    *pptr() = traits_type::to_char_type(ch);
    pbump(1);
  }
  return traits_type::not_eof(ch);
}

std::streamsize FdStreamBuf::xsputn(const char* data, std::streamsize size) {
  const auto n = static_cast<size_t>(size);
  if (n < kBufferSize && n <= static_cast<size_t>(epptr() - pptr())) {
    std::memcpy(pptr(), data, n);
    pbump(static_cast<int>(n));
    return size;
  }
  if (!flush_all()) return 0;
  if (n < kBufferSize) {
    std::memcpy(pptr(), data, n);
    pbump(static_cast<int>(n));
    return size;
  }
  return write_out(data, n) ? size : 0;
}

int FdStreamBuf::sync() { return flush_all() ? 0 : -1; }

}  // namespace vrel
