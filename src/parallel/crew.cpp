// The crew (see the header). A loop is published as a word holding the loop's
// number (high 32 bits) and its next index (low 32 bits): an index is taken
// by a compare-and-swap on that word, so a member that still holds an older
// loop's number takes nothing from a newer loop, and a loop's function and
// count are read only once one of its indices is taken, before the loop can
// have finished and the caller moved on. Before a new loop's count is
// written, the word is closed under the new number, so that a member holding
// the last loop's word cannot pair it with the new count.
#include "parallel/crew.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <thread>

#include "parallel/lowest_failure.h"
#include "parallel/thread_count.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace vrel {

namespace {

inline void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
  _mm_pause();
#endif
}

// A member's wait for the next loop: this many rounds of spinning, then this
// many yields (each gives the CPU to any other runnable thread), then sleep.
constexpr unsigned kSpinRounds = 2000;
constexpr unsigned kYieldRounds = 2000;

using Fn = std::function<void(size_t)>;

// The index of a word whose loop is not open yet (above every count).
constexpr uint32_t kClosed = ~uint32_t{0};

}  // namespace

struct Crew::State {
  std::atomic<uint64_t> next{0};  // loop number << 32 | next index
  std::atomic<uint32_t> loop{0};  // the latest loop's number (members wait on it)
  std::atomic<size_t> count{0};
  std::atomic<const Fn*> fn{nullptr};
  std::atomic<size_t> done{0};
  LowestFailure failure;
  std::atomic<bool> stopping{false};
  std::atomic<uint32_t> sleepers{0};

  // Takes and runs indices of loop number `number` until it has none left.
  void take_indices(uint32_t number) {
    uint64_t word = next.load(std::memory_order_acquire);
    for (;;) {
      if (static_cast<uint32_t>(word >> 32) != number) return;
      const auto i = static_cast<uint32_t>(word);
      if (i >= count.load(std::memory_order_acquire)) return;
      if (!next.compare_exchange_weak(word, word + 1, std::memory_order_acq_rel,
                                      std::memory_order_acquire)) {
        continue;
      }
      failure.run(i, *fn.load(std::memory_order_relaxed));
      done.fetch_add(1, std::memory_order_acq_rel);
      word = next.load(std::memory_order_acquire);
    }
  }

  // A member: every loop published after it joined, until the crew stops.
  void serve() {
    uint32_t seen = loop.load(std::memory_order_acquire);
    for (;;) {
      uint32_t number = loop.load(std::memory_order_acquire);
      for (unsigned round = 0; number == seen && !stopping.load(std::memory_order_acquire);
           ++round) {
        if (round < kSpinRounds) {
          cpu_relax();
        } else if (round < kSpinRounds + kYieldRounds) {
          std::this_thread::yield();
        } else {
          // The owner notifies whenever it sees a sleeper after publishing
          // (both sides sequentially consistent, so one sees the other).
          sleepers.fetch_add(1);
          loop.wait(seen);
          sleepers.fetch_sub(1);
          round = 0;
        }
        number = loop.load(std::memory_order_acquire);
      }
      if (stopping.load(std::memory_order_acquire)) return;
      seen = number;
      take_indices(number);
    }
  }
};

Crew::Crew(unsigned threads) : state_(std::make_shared<State>()) {
  if (std::min(threads, thread_count()) <= 1) return;
  use_threads(threads);
  const unsigned members = std::min(threads, thread_count()) - 1;
  members_.reserve(members);
  try {
    for (unsigned m = 0; m < members; ++m) {
      members_.push_back(submit([state = state_] { state->serve(); }));
    }
  } catch (const std::bad_alloc&) {
  }
}

Crew::~Crew() {
  state_->stopping.store(true);
  state_->loop.fetch_add(1);
  state_->loop.notify_all();
  for (Task& member : members_) member.settle();
}

void Crew::for_each(size_t count, const Fn& fn) {
  if (members_.empty() || count <= 1) {
    for (size_t i = 0; i < count; ++i) fn(i);
    return;
  }
  // The index field holds 32 bits (kClosed excluded): longer loops go in
  // pieces.
  constexpr size_t kPiece = size_t{1} << 31;
  if (count > kPiece) {
    for (size_t first = 0; first < count; first += kPiece) {
      for_each(std::min(kPiece, count - first), [&](size_t i) { fn(first + i); });
    }
    return;
  }
  State& s = *state_;
  const uint32_t number = s.loop.load(std::memory_order_relaxed) + 1;
  // The last loop's word is closed first: a member that read it before and
  // now reads the new count fails its compare-and-swap.
  s.next.store(uint64_t{number} << 32 | kClosed);
  s.count.store(count, std::memory_order_release);
  s.fn.store(&fn, std::memory_order_relaxed);
  s.done.store(0, std::memory_order_relaxed);
  s.failure.reset(count);
  s.next.store(uint64_t{number} << 32, std::memory_order_release);
  s.loop.store(number);
  if (s.sleepers.load() > 0) s.loop.notify_all();
  s.take_indices(number);
  while (s.done.load(std::memory_order_acquire) < count) cpu_relax();
  if (std::exception_ptr failure = s.failure.take()) std::rethrow_exception(failure);
}

}  // namespace vrel
