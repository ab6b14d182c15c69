// Bytes handed to a thread of their own, which passes them on in order to a
// consumer, so that what the consumer does with them (checksums, copies into
// an output) runs beside the work that produces them.
//
// The bytes are copied into a few slots of one block of memory laid out for
// huge pages (common/working_memory.h); the producer waits while every slot
// is in use, so a hand-off holds a few MiB whatever passes through it.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "common/working_memory.h"

namespace vrel {

class HandOff {
 public:
  static constexpr size_t kSlotBytes = size_t{1} << 20;
  static constexpr size_t kSlots = 4;

  // Starts the thread, or returns nothing when the system grants none (the
  // caller then consumes the bytes itself).
  static std::unique_ptr<HandOff> start(std::function<void(std::string_view)> consume);
  // Drops what is not consumed yet and waits for the thread.
  ~HandOff();
  HandOff(const HandOff&) = delete;
  HandOff& operator=(const HandOff&) = delete;

  // The next bytes, copied; waits for a free slot.
  void feed(std::string_view bytes);
  // Waits until everything fed has been consumed; rethrows what consume
  // threw (the bytes after it were not consumed).
  void finish();

  explicit HandOff(std::function<void(std::string_view)> consume);  // use start()

 private:
  struct Filled {
    char* slot;
    size_t size;
  };
  void work();

  std::function<void(std::string_view)> consume_;
  WorkingMemory memory_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Filled> filled_;
  std::vector<char*> free_;
  bool consuming_ = false;
  bool stopping_ = false;
  std::exception_ptr failure_;
  std::thread thread_;  // last: started once everything it uses exists
};

}  // namespace vrel
