// The failure of a parallel loop: the exception of the lowest failing index.
//
// Indices run in any order on any thread. One that fails records its
// exception if no lower index has failed; an index above a recorded failure
// is not started (it could only fail later in the order, or do work the
// caller will discard). So whatever the interleaving, the caller rethrows
// what a run in index order would have thrown first. Shared by parallel_for
// and the crew.
#pragma once

#include <atomic>
#include <cstddef>
#include <exception>
#include <mutex>
#include <utility>

namespace vrel {

class LowestFailure {
 public:
  // For a loop of `count` indices (none failed); not while one runs.
  void reset(size_t count) {
    failed_at_.store(count, std::memory_order_relaxed);
    failure_ = nullptr;
  }

  // Runs fn(i) unless a lower index has failed, keeping its exception if it
  // is the lowest failure so far.
  template <typename Fn>
  void run(size_t i, const Fn& fn) {
    if (i > failed_at_.load(std::memory_order_acquire)) return;
    try {
      fn(i);
    } catch (...) {
      std::lock_guard lock(mutex_);
      if (i < failed_at_.load(std::memory_order_relaxed)) {
        failed_at_.store(i, std::memory_order_release);
        failure_ = std::current_exception();
      }
    }
  }

  // The lowest failure (null when none), once every index is done.
  std::exception_ptr take() {
    std::lock_guard lock(mutex_);
    return std::move(failure_);
  }

 private:
  std::atomic<size_t> failed_at_{0};
  std::mutex mutex_;  // guards failure_
  std::exception_ptr failure_;
};

}  // namespace vrel
