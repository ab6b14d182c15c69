// The pool: one queue of tasks, workers added as stages ask for them (never
// more than thread_count() - 1), and waits that help with the queue instead
// of blocking while work is pending.
#include "parallel/thread_pool.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "common/console.h"
#include "common/thread_signals.h"
#include "parallel/address_space.h"
#include "parallel/lowest_failure.h"
#include "parallel/thread_count.h"

namespace vrel {

class TaskState {
 public:
  explicit TaskState(std::function<void()> fn) : fn_(std::move(fn)) {}

  void run() noexcept {
    std::exception_ptr failure;
    try {
      fn_();
    } catch (...) {
      failure = std::current_exception();
    }
    fn_ = nullptr;
    std::lock_guard lock(mutex_);
    failure_ = failure;
    done_ = true;
    done_changed_.notify_all();
  }

  bool done() {
    std::lock_guard lock(mutex_);
    return done_;
  }
  void block_until_done() {
    std::unique_lock lock(mutex_);
    done_changed_.wait(lock, [this] { return done_; });
  }
  std::exception_ptr failure() {
    std::lock_guard lock(mutex_);
    return failure_;
  }

 private:
  std::function<void()> fn_;
  std::mutex mutex_;
  std::condition_variable done_changed_;
  bool done_ = false;
  std::exception_ptr failure_;
};

namespace {

// Worker threads the system is taken to grant (tests lower it).
std::atomic<unsigned> g_threads_granted{~0u};

class Pool {
 public:
  unsigned workers() const { return workers_.load(std::memory_order_acquire); }

  // Starts workers until there are `wanted`, fewer under an address-space
  // limit. When the system refuses one (a thread or address-space limit),
  // the run goes on with the threads that did start, down to none: every
  // wait helps with the queue, with none every task runs where it is
  // submitted, and the stages plan for the threads there are from then on.
  void grow_to(unsigned wanted) {
    if (workers() >= wanted) return;
    std::lock_guard lock(grow_mutex_);
    const unsigned have = static_cast<unsigned>(threads_.size());
    if (have >= wanted) return;
    const NoSignalsForNewThreads no_signals;
    try {
      const unsigned fit = have + workers_within_address_space(wanted - have);
      threads_.reserve(wanted);
      for (unsigned i = have; i < fit; ++i) {
        if (i >= g_threads_granted.load()) {
          throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        }
        threads_.emplace_back([this] { work(); });
        workers_.store(static_cast<unsigned>(threads_.size()), std::memory_order_release);
      }
    } catch (const std::system_error&) {
    } catch (const std::bad_alloc&) {
    }
    if (workers() < wanted) set_thread_count(workers() + 1);
  }

  ~Pool() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    queued_.notify_all();
    for (std::thread& t : threads_) t.join();
  }

  void push(std::shared_ptr<TaskState> task) {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(task));
    }
    queued_.notify_one();
  }

  // The oldest queued task, or none.
  std::shared_ptr<TaskState> try_pop() {
    std::lock_guard lock(mutex_);
    if (queue_.empty()) return nullptr;
    std::shared_ptr<TaskState> task = std::move(queue_.front());
    queue_.pop_front();
    return task;
  }

 private:
  void work() {
    for (;;) {
      std::shared_ptr<TaskState> task;
      {
        std::unique_lock lock(mutex_);
        queued_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) return;
        task = std::move(queue_.front());
        queue_.pop_front();
      }
      task->run();
    }
  }

  std::mutex mutex_;
  std::condition_variable queued_;
  std::deque<std::shared_ptr<TaskState>> queue_;
  bool stopping_ = false;
  std::mutex grow_mutex_;
  std::vector<std::thread> threads_;  // grown under grow_mutex_
  std::atomic<unsigned> workers_{0};
};

std::atomic<bool> g_pool_started{false};

// Started with no worker; stages add the workers their work pays for.
Pool& pool() {
  static Pool instance;
  return instance;
}

}  // namespace

void use_threads(unsigned threads) {
  const unsigned wanted = std::min(threads, thread_count());
  if (wanted <= 1) return;
  g_pool_started.store(true, std::memory_order_relaxed);
  pool().grow_to(wanted - 1);
}

void refuse_threads_after(unsigned count) { g_threads_granted.store(count); }

bool pool_started() { return g_pool_started.load(std::memory_order_relaxed); }

bool Task::done() const { return state_ && state_->done(); }

void Task::settle() noexcept {
  if (!state_) return;
  while (!state_->done()) {
    std::shared_ptr<TaskState> other = pool().try_pop();
    if (!other) {
      state_->block_until_done();
      break;
    }
    other->run();
  }
}

void Task::wait() {
  settle();
  if (state_) {
    if (std::exception_ptr failure = state_->failure()) std::rethrow_exception(failure);
  }
}

Task submit(std::function<void()> fn) {
  // A task runs beside the caller on one worker at least.
  use_threads(2);
  // With one thread, or none started beside the caller, the task runs here.
  if (thread_count() <= 1 || pool().workers() == 0) {
    auto state = std::make_shared<TaskState>(std::move(fn));
    state->run();
    return Task(std::move(state));
  }
  // A task prints where the thread that submitted it prints.
  std::ostream* const console_of_submitter = &console();
  auto state = std::make_shared<TaskState>([fn = std::move(fn), console_of_submitter] {
    const ConsoleCapture capture(*console_of_submitter);
    fn();
  });
  pool().push(state);
  return Task(std::move(state));
}

namespace {

// The shared state of one parallel_for, owned jointly by the caller and its
// helper tasks: a helper that starts after every index was taken finds
// nothing to do and never touches fn, so the caller waits for the indices
// to be done, not for its helpers to be scheduled.
struct ForState {
  ForState(size_t n, const std::function<void(size_t)>& f) : count(n), fn(&f) { failure.reset(n); }

  void take_indices() {
    for (size_t i; (i = next.fetch_add(1)) < count;) {
      failure.run(i, *fn);
      if (done.fetch_add(1) + 1 == count) {
        std::lock_guard lock(mutex);
        all_done.notify_all();
      }
    }
  }

  const size_t count;
  const std::function<void(size_t)>* const fn;
  std::atomic<size_t> next{0};
  std::atomic<size_t> done{0};
  std::mutex mutex;  // guards all_done
  std::condition_variable all_done;
  LowestFailure failure;
};

}  // namespace

void parallel_for(bool parallel, size_t count, const std::function<void(size_t)>& fn) {
  if (parallel) {
    parallel_for(count, fn);
  } else {
    for (size_t i = 0; i < count; ++i) fn(i);
  }
}

void parallel_for(size_t count, const std::function<void(size_t)>& fn) {
  parallel_for_on(thread_count(), count, fn);
}

void parallel_for_on(unsigned threads_wanted, size_t count, const std::function<void(size_t)>& fn) {
  const size_t threads = std::min<size_t>(std::min(threads_wanted, thread_count()), count);
  if (threads <= 1) {
    for (size_t i = 0; i < count; ++i) fn(i);
    return;
  }
  use_threads(static_cast<unsigned>(threads));
  auto state = std::make_shared<ForState>(count, fn);
  // Helpers that cannot be handed out for want of memory are not needed:
  // the caller takes whatever indices are left.
  try {
    for (size_t t = 1; t < threads; ++t) submit([state] { state->take_indices(); });
  } catch (const std::bad_alloc&) {
  }
  state->take_indices();
  std::unique_lock lock(state->mutex);
  state->all_done.wait(lock, [&] { return state->done.load() == count; });
  lock.unlock();
  // The failure leaves the shared state, which a late helper may release.
  std::exception_ptr failure = state->failure.take();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace vrel
