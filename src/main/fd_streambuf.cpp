// Buffered writes to a file descriptor; large writes bypass the buffer, and
// a large output on a run with threads goes through the writer thread.
#include "main/fd_streambuf.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "main/background_writer.h"
#include "main/interrupt_cleanup.h"
#include "parallel/thread_count.h"

namespace vrel {

namespace {
// Small enough to come from the heap (no mapping of its own to make and undo
// on every output file); writes of this size or more go to the file directly,
// after what is buffered, instead of passing through the buffer.
constexpr size_t kBufferSize = size_t{1} << 16;
// An output shorter than this is written directly: starting a thread, and
// handing it every MiB, costs more than the copy it takes over (decompressing
// 3 to 4 MiB took 2 to 10 ms more CPU and up to half again the time with
// writer threads than without, and no output of up to 16 MiB was written
// faster by one).
constexpr uint64_t kWriterThreadAfter = uint64_t{8} << 20;
}  // namespace

FdStreamBuf::FdStreamBuf(int fd)
    : fd_(fd), buffer_(std::make_unique_for_overwrite<char[]>(kBufferSize)) {
  setp(buffer_.get(), buffer_.get() + kBufferSize);
}

FdStreamBuf::~FdStreamBuf() = default;

bool FdStreamBuf::write_out(const char* data, size_t size) {
  written_directly_ += size;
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

bool FdStreamBuf::in_background() {
  if (writer_) return true;
  if (!may_start_writer_ || written_directly_ < kWriterThreadAfter || error_ != 0) return false;
  may_start_writer_ = false;
  if (thread_count() < 2) return false;
  // What is buffered goes first, directly.
  if (!flush_all()) return false;
  {
    // The writer thread takes none of the cleanup signals: they stay with
    // the threads that create and register the files.
    const CleanupSignalsBlocked hold;
    writer_ = BackgroundWriter::start(fd_);
  }
  if (!writer_) return false;
  setp(nullptr, nullptr);
  return true;
}

void FdStreamBuf::hand_over() {
  if (area_) writer_->put(area_, static_cast<size_t>(pptr() - pbase()));
  area_ = nullptr;
  setp(nullptr, nullptr);
}

void FdStreamBuf::ensure_area() {
  if (area_) return;
  area_ = writer_->take();
  setp(area_, area_ + BackgroundWriter::kBufferBytes);
}

bool FdStreamBuf::flush_all() {
  if (writer_) {
    hand_over();
    const int error = writer_->drain();
    if (error_ == 0) error_ = error;
    return error_ == 0;
  }
  const bool ok = write_out(pbase(), static_cast<size_t>(pptr() - pbase()));
  setp(buffer_.get(), buffer_.get() + kBufferSize);
  return ok;
}

FdStreamBuf::int_type FdStreamBuf::overflow(int_type ch) {
  if (in_background()) {
    hand_over();
    ensure_area();
  } else if (!flush_all()) {
    return traits_type::eof();
  }
  if (!traits_type::eq_int_type(ch, traits_type::eof())) {
    *pptr() = traits_type::to_char_type(ch);
    pbump(1);
  }
  return traits_type::not_eof(ch);
}

std::streamsize FdStreamBuf::xsputn(const char* data, std::streamsize size) {
  auto n = static_cast<size_t>(size);
  if (n <= static_cast<size_t>(epptr() - pptr()) && (writer_ || n < kBufferSize)) {
    std::memcpy(pptr(), data, n);
    pbump(static_cast<int>(n));
    return size;
  }
  if (in_background()) {
    // Each full buffer goes to the writer as it fills: one copy of the bytes.
    while (n > 0) {
      ensure_area();
      const size_t part = std::min(n, static_cast<size_t>(epptr() - pptr()));
      std::memcpy(pptr(), data, part);
      pbump(static_cast<int>(part));
      data += part;
      n -= part;
      if (pptr() == epptr()) hand_over();
    }
    return size;
  }
  if (!flush_all()) return 0;
  if (n < kBufferSize) {
    std::memcpy(pptr(), data, n);
    pbump(static_cast<int>(n));
    return size;
  }
  // A large write that reaches past the first 8 MiB goes to the writer thread
  // from there, when the run has one for it.
  if (may_start_writer_ && written_directly_ + n > kWriterThreadAfter) {
    const auto direct =
        static_cast<size_t>(kWriterThreadAfter - std::min(kWriterThreadAfter, written_directly_));
    if (!write_out(data, direct)) return 0;
    data += direct;
    n -= direct;
    if (in_background()) {
      xsputn(data, static_cast<std::streamsize>(n));
      return size;
    }
  }
  return write_out(data, n) ? size : 0;
}

// With the writer thread the buffered bytes are queued, not waited for: the
// outcome is known at flush_all().
int FdStreamBuf::sync() {
  if (writer_) {
    hand_over();
    return 0;
  }
  return flush_all() ? 0 : -1;
}

FdStreamBuf::pos_type FdStreamBuf::seekoff(off_type offset, std::ios_base::seekdir dir,
                                           std::ios_base::openmode which) {
  if ((which & std::ios_base::out) == 0 || !flush_all()) return pos_type(off_type(-1));
  const int whence = dir == std::ios_base::beg   ? SEEK_SET
                     : dir == std::ios_base::cur ? SEEK_CUR
                                                 : SEEK_END;
  const off_t at = ::lseek(fd_, offset, whence);
  return pos_type(off_type(at < 0 ? -1 : at));
}

FdStreamBuf::pos_type FdStreamBuf::seekpos(pos_type position, std::ios_base::openmode which) {
  return seekoff(off_type(position), std::ios_base::beg, which);
}

}  // namespace vrel
