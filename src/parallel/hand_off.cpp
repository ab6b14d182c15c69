// The hand-off thread: filled slots consumed in order, then free again.
#include "parallel/hand_off.h"

#include <algorithm>
#include <new>
#include <system_error>

#include "common/thread_signals.h"
#include "parallel/address_space.h"

namespace vrel {

std::unique_ptr<HandOff> HandOff::start(std::function<void(std::string_view)> consume) {
  // A limit that leaves no room for one worker gives null here, before a thread or the slot memory
  // is asked for.
  if (workers_within_address_space(1) == 0) return nullptr;
  const NoSignalsForNewThreads no_signals;
  try {
    return std::make_unique<HandOff>(std::move(consume));
  } catch (const std::system_error&) {
  } catch (const std::bad_alloc&) {
  }
  return nullptr;
}

HandOff::HandOff(std::function<void(std::string_view)> consume)
    : consume_(std::move(consume)),
      memory_(kSlots * kSlotBytes),
      free_(kSlots),
      thread_([this] { work(); }) {
  // The thread is already running, but it touches free_ only after taking a filled slot, and none
  // can be fed until this constructor returns.
  for (size_t i = 0; i < kSlots; ++i) {
    free_[i] = reinterpret_cast<char*>(memory_.data()) + i * kSlotBytes;
  }
}

HandOff::~HandOff() {
  {
    // Set under the mutex, so the thread cannot test its wait condition, miss the change and then
    // sleep through the notification.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void HandOff::feed(std::string_view bytes) {
  while (!bytes.empty()) {
    char* slot;
    {
      std::unique_lock lock(mutex_);
      // Ends after a failure too, because work() keeps returning slots without consuming them.
      changed_.wait(lock, [this] { return !free_.empty(); });
      if (failure_) return;  // nothing after a failure is consumed
      slot = free_.back();
      free_.pop_back();
    }
    // 2.5 MiB goes out as slots of 1 MiB, 1 MiB and 512 KiB.
    const size_t size = std::min(bytes.size(), kSlotBytes);
    // Copied without the lock: a slot taken off free_ belongs to the producer alone until it is in
    // filled_.
    std::copy_n(bytes.data(), size, slot);
    bytes.remove_prefix(size);
    {
      std::lock_guard lock(mutex_);
      filled_.push_back({slot, size});
    }
    changed_.notify_all();
  }
}

void HandOff::finish() {
  std::unique_lock lock(mutex_);
  // An empty queue is not enough: the last slot leaves filled_ before consume_ has run on it.
  changed_.wait(lock, [this] { return filled_.empty() && !consuming_; });
  if (failure_) std::rethrow_exception(failure_);
}

void HandOff::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stopping_ || !filled_.empty(); });
    // Tested before the queue is looked at, so slots still filled at destruction are dropped.
    if (stopping_) return;
    const Filled next = filled_.front();
    filled_.pop_front();
    if (failure_) {  // nothing after a failure is consumed
      free_.push_back(next.slot);
      changed_.notify_all();
      continue;
    }
    consuming_ = true;
    // Unlocked so that feed() can fill other slots meanwhile; this one is in neither list, so
    // nobody overwrites it.
    lock.unlock();
    std::exception_ptr failure;
    try {
      consume_(std::string_view(next.slot, next.size));
    } catch (...) {
      failure = std::current_exception();
    }
    lock.lock();
    if (failure && !failure_) failure_ = failure;
    consuming_ = false;
    free_.push_back(next.slot);
    changed_.notify_all();
  }
}

}  // namespace vrel
