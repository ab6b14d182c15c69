// The writer thread: a bounded queue of filled buffers, written in order, and
// the written buffers kept for reuse (no fresh pages for every MiB).
#include "main/background_writer.h"

#include <unistd.h>

#include <cerrno>
#include <new>
#include <system_error>

#include "parallel/address_space.h"

namespace vrel {

std::unique_ptr<BackgroundWriter> BackgroundWriter::start(int fd) {
  if (workers_within_address_space(1) == 0) return nullptr;
  try {
    return std::make_unique<BackgroundWriter>(fd);
  } catch (const std::system_error&) {
  } catch (const std::bad_alloc&) {
  }
  return nullptr;
}

BackgroundWriter::BackgroundWriter(int fd) : fd_(fd), thread_([this] { work(); }) {}

BackgroundWriter::~BackgroundWriter() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    queue_.clear();
  }
  changed_.notify_all();
  thread_.join();
}

std::unique_ptr<char[]> BackgroundWriter::take() {
  {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return queue_.size() < kMostQueued; });
    if (!spare_.empty()) {
      std::unique_ptr<char[]> buffer = std::move(spare_.back());
      spare_.pop_back();
      return buffer;
    }
  }
  return std::make_unique_for_overwrite<char[]>(kBufferBytes);
}

void BackgroundWriter::put(std::unique_ptr<char[]> buffer, size_t size) {
  {
    std::lock_guard lock(mutex_);
    if (error_ != 0 || size == 0) {
      spare_.push_back(std::move(buffer));
      return;
    }
    queue_.push_back({std::move(buffer), size});
  }
  changed_.notify_all();
}

int BackgroundWriter::drain() {
  std::unique_lock lock(mutex_);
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
    Queued next = std::move(queue_.front());
    queue_.pop_front();
    writing_ = true;
    lock.unlock();
    changed_.notify_all();  // room in the queue
    const int error = write_all(next.buffer.get(), next.size);
    lock.lock();
    writing_ = false;
    spare_.push_back(std::move(next.buffer));
    if (error != 0) {
      error_ = error;
      for (Queued& dropped : queue_) spare_.push_back(std::move(dropped.buffer));
      queue_.clear();
    }
    changed_.notify_all();
  }
}

}  // namespace vrel
