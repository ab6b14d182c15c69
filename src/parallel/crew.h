// A crew: the pool's threads held by one caller for a stretch of many short
// parallel loops.
//
// parallel_for hands every loop to the pool as tasks, and the pool's workers
// sleep between tasks; waking them takes tens of microseconds each (far more
// on a busy machine), so a stretch of hundreds of loops of a few
// microsecond-long indices spends more time waking threads than working, and
// the caller ends up running most indices alone. A crew's members join it
// once and stay until it is destroyed: between loops they spin briefly, then
// yield, then sleep, and a loop is handed out by one atomic store.
//
// Loops behave as parallel_for: every index runs once, the exception of the
// lowest failing index is rethrown, indices above a failed one are not
// started. The caller takes indices itself, so a loop completes even when no
// member has joined (a pool with fewer threads than asked for). While a crew
// lives, the pool's threads are its members: the owner runs its parallel
// work through the crew, not through parallel_for.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "parallel/thread_pool.h"

namespace vrel {

class Crew {
 public:
  // Members for the threads beside the caller, up to `threads` in all (at
  // most thread_count()); none with 1, and loops run in order on the caller.
  explicit Crew(unsigned threads);
  Crew(bool) = delete;
  ~Crew();
  Crew(const Crew&) = delete;
  Crew& operator=(const Crew&) = delete;

  // Runs fn(i) for every i in [0, count); only from the thread that made the
  // crew, and never from inside one of its loops.
  void for_each(size_t count, const std::function<void(size_t)>& fn);

  // How many threads share a loop (the caller included).
  size_t width() const { return members_.size() + 1; }

  struct State;

 private:
  std::shared_ptr<State> state_;
  std::vector<Task> members_;
};

}  // namespace vrel
