// Writes buffers to a file descriptor on a thread of its own, so that the
// kernel's copy of an output file's bytes runs beside the work producing
// them instead of after it.
//
// The producer fills buffers it takes from the writer and hands them back in
// order; at most kMostQueued wait at a time (the producer then waits), so an
// output in flight holds a few MiB whatever its size. The buffers are slots
// of one block of memory laid out for huge pages (common/working_memory.h),
// taken again and again: a few page faults per output, not one per 4 KiB. Like a direct write, the
// first failed write ends the writing: its errno is kept and every later
// buffer is dropped unwritten. The owner asks for it where it would have
// checked a direct write's outcome, so a failure is reported at the same
// place, with the same reason.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "common/working_memory.h"

namespace vrel {

class BackgroundWriter {
 public:
  static constexpr size_t kBufferBytes = size_t{1} << 20;
  static constexpr size_t kMostQueued = 4;

  // Starts the thread, or returns nothing when the system grants none (a
  // thread or address-space limit): the owner then writes directly.
  static std::unique_ptr<BackgroundWriter> start(int fd);
  // Drops what is still queued and waits for a write under way.
  ~BackgroundWriter();
  BackgroundWriter(const BackgroundWriter&) = delete;
  BackgroundWriter& operator=(const BackgroundWriter&) = delete;

  // An empty buffer of kBufferBytes bytes; waits while kMostQueued are queued.
  char* take();
  // Queues the first size bytes of buffer (from take()) after what came
  // before; the buffer is the writer's again.
  void put(char* buffer, size_t size);
  // Waits until every queued buffer has been written or dropped; returns the
  // errno of the first failed write, or 0.
  int drain();

  explicit BackgroundWriter(int fd);  // use start()

 private:
  struct Queued {
    char* buffer;
    size_t size;
  };
  // The queued ones, the one being written and the producer's.
  static constexpr size_t kSlots = kMostQueued + 2;

  void work();
  // Writes one buffer whole unless a write fails; returns the errno or 0.
  int write_all(const char* data, size_t size) const;

  const int fd_;
  WorkingMemory slots_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Queued> queue_;
  std::vector<char*> spare_;  // slots free for take()
  bool writing_ = false;      // a buffer is being written
  bool stopping_ = false;
  int error_ = 0;
  std::thread thread_;  // last: started once everything it uses exists
};

}  // namespace vrel
