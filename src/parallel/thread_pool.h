// The worker threads of a run, started as work is handed out.
//
// The pool starts with no worker and grows to the largest number of threads
// a stage has asked for (at most thread_count() - 1 workers), so a stage
// with work for a few threads wakes no more CPUs than that. A run with one
// thread never starts a thread, and a small input never hands out work, so
// neither pays for the pool. Tasks run in the order they were
// submitted; a caller waiting for a task runs queued tasks meanwhile, so a
// task may itself submit and wait without tying up the pool.
//
// Failures stay in order: parallel_for rethrows the exception of the lowest
// failing index, and indices above a failed one that have not started are
// skipped, so the failure reported is the one a sequential loop would meet
// first.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>

namespace vrel {

class TaskState;

// One submitted task; wait() runs queued tasks until it is done, then
// rethrows its exception, if any.
class Task {
 public:
  Task() = default;
  explicit Task(std::shared_ptr<TaskState> state) : state_(std::move(state)) {}
  bool valid() const { return state_ != nullptr; }
  // Whether the task has finished (without waiting).
  bool done() const;
  void wait();
  // Waits without rethrowing (for cleanup while another failure unwinds).
  void settle() noexcept;

 private:
  std::shared_ptr<TaskState> state_;
};

// Makes the pool hold at least min(threads, thread_count()) - 1 workers
// (fewer when the system refuses some: thread_count() then drops to what
// started), for tasks submitted from now on.
void use_threads(unsigned threads);

// Hands fn to the pool (one worker at least is started for it); it prints on the console of the
// thread that submitted it. fn must stay valid, and everything it refers to, until the task has
// been waited for.
Task submit(std::function<void()> fn);

// Tests: worker threads after the first `count` are refused as the system
// refuses them under a thread limit (std::system_error); read when the pool
// starts.
void refuse_threads_after(unsigned count);

// Whether the pool's threads have been started (tests check that small runs
// start none).
bool pool_started();

// Runs fn(i) for every i in [0, count) on up to thread_count() threads, the
// caller among them; inline, in order, with one thread or one index.
void parallel_for(size_t count, const std::function<void(size_t)>& fn);
// The same on up to `threads` threads (a stage's threads_for its work).
void parallel_for_on(unsigned threads, size_t count, const std::function<void(size_t)>& fn);
// The same, or a plain loop on the calling thread when parallel is false.
void parallel_for(bool parallel, size_t count, const std::function<void(size_t)>& fn);

}  // namespace vrel
