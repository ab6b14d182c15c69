// A write-only stream buffer over a POSIX file descriptor that remembers the
// first error (errno) of any write, so that a full disk is reported as such.
//
// A run on several threads hands a large output's bytes to a writer thread
// (main/background_writer.h) once the first 8 MiB have been written directly:
// the kernel's copy then overlaps the work producing the bytes. The outcome
// is known at flush_all() as before: the same errno of the first failed
// write, and nothing written after it.
//
// Seeking (an output that fills in a header once what follows it is written)
// first writes out everything before it, the writer thread's buffers
// included, and then moves the descriptor's offset; it fails where the
// descriptor cannot seek or a write has failed.
#pragma once

#include <cstdint>
#include <memory>
#include <streambuf>

namespace vrel {

class BackgroundWriter;

class FdStreamBuf : public std::streambuf {
 public:
  explicit FdStreamBuf(int fd);
  ~FdStreamBuf() override;
  FdStreamBuf(const FdStreamBuf&) = delete;
  FdStreamBuf& operator=(const FdStreamBuf&) = delete;

  // Writes out the buffer (and waits for the writer thread); false when any
  // write so far has failed.
  bool flush_all();
  // errno of the first failed write, or 0.
  int error() const { return error_; }

 protected:
  int_type overflow(int_type ch) override;
  std::streamsize xsputn(const char* data, std::streamsize size) override;
  int sync() override;
  pos_type seekoff(off_type offset, std::ios_base::seekdir dir,
                   std::ios_base::openmode which) override;
  pos_type seekpos(pos_type position, std::ios_base::openmode which) override;

 private:
  bool write_out(const char* data, size_t size);
  // Starts the writer thread once enough has been written directly, when the
  // run has threads to spare; true when the writer thread takes the bytes.
  bool in_background();
  // Queues the writer's buffer in the put area, which is then empty.
  void hand_over();
  // Gives the put area a writer's buffer when it has none.
  void ensure_area();

  int fd_;
  int error_ = 0;
  uint64_t written_directly_ = 0;
  bool may_start_writer_ = true;
  std::unique_ptr<char[]> buffer_;
  char* area_ = nullptr;  // the writer's buffer in the put area
  // Last, so that it stops before the buffers go.
  std::unique_ptr<BackgroundWriter> writer_;
};

}  // namespace vrel
