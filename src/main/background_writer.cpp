// The writer thread: a bounded queue of filled buffers, written in order, and
// the written buffers taken again (no fresh pages for every MiB).
#include "main/background_writer.h"

#include <unistd.h>

#include <cerrno>
#include <new>
#include <system_error>

#include "parallel/address_space.h"

namespace vrel {

// Returns null when no worker fits the address space or the thread or its memory cannot be had, so
// the caller must be able to do without a writer.
std::unique_ptr<BackgroundWriter> BackgroundWriter::start(int fd) {
  if (workers_within_address_space(1) == 0) return nullptr;
  try {
    return std::make_unique<BackgroundWriter>(fd);
  } catch (const std::system_error&) {
  } catch (const std::bad_alloc&) {
  }
  return nullptr;
}

// The thread may already run while the body fills spare_; it touches spare_ only after taking a
// queued buffer, which needs a finished constructor.
BackgroundWriter::BackgroundWriter(int fd)
    : fd_(fd), slots_(kSlots * kBufferBytes), spare_(kSlots), thread_([this] { work(); }) {
  for (size_t i = 0; i < kSlots; ++i) {
    spare_[i] = reinterpret_cast<char*>(slots_.data()) + i * kBufferBytes;
  }
}

BackgroundWriter::~BackgroundWriter() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    // Buffers still queued are dropped unwritten, so drain has to come first to keep them; a write
    // under way still finishes before the join.
    queue_.clear();
  }
  changed_.notify_all();
  thread_.join();
}

char* BackgroundWriter::take() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return queue_.size() < kMostQueued && !spare_.empty(); });
  char* const buffer = spare_.back();
  spare_.pop_back();
  return buffer;
}

void BackgroundWriter::put(char* buffer, size_t size) {
  {
    std::lock_guard lock(mutex_);
    // After a failed write a buffer goes straight back to the spares, unwritten; drain returns the
    // error.
    if (error_ != 0 || size == 0) {
      spare_.push_back(buffer);
      return;
    }
    queue_.push_back({buffer, size});
  }
  changed_.notify_all();
}

int BackgroundWriter::drain() {
  std::unique_lock lock(mutex_);
  // work unqueues a buffer before writing it, so an empty queue alone does not mean that
  // everything is written.
  changed_.wait(lock, [this] { return queue_.empty() && !writing_; });
  return error_;
}

int BackgroundWriter::write_all(const char* data, size_t size) const {
  while (size > 0) {
    const ssize_t done = ::write(fd_, data, size);
    if (done < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // A write may take fewer bytes than asked; the loop goes on with the rest.
    data += done;
    size -= static_cast<size_t>(done);
  }
  return 0;
}

void BackgroundWriter::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (stopping_) return;
    const Queued next = queue_.front();
    queue_.pop_front();
    writing_ = true;
    lock.unlock();
    changed_.notify_all();  // room in the queue
    const int error = write_all(next.buffer, next.size);
    lock.lock();
    writing_ = false;
    spare_.push_back(next.buffer);
    if (error != 0) {
      // Set under the same lock that empties the queue, so nothing is written after the gap a
      // failure leaves.
      error_ = error;
      for (const Queued& dropped : queue_) spare_.push_back(dropped.buffer);
      queue_.clear();
    }
    changed_.notify_all();
  }
}

}  // namespace vrel
