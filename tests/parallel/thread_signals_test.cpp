// The threads a run starts take no asynchronous signal (an interrupt must
// reach the thread that creates and registers temporary files), while the
// faults of their own instructions stay deliverable to them.
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "parallel/hand_off.h"
#include "parallel/thread_count.h"
#include "parallel/thread_pool.h"

namespace {

struct Mask {
  bool interrupt, terminate, hang_up, segfault, bus_error;
};

Mask current_mask() {
  sigset_t set;
  pthread_sigmask(SIG_SETMASK, nullptr, &set);
  return {sigismember(&set, SIGINT) == 1, sigismember(&set, SIGTERM) == 1,
          sigismember(&set, SIGHUP) == 1, sigismember(&set, SIGSEGV) == 1,
          sigismember(&set, SIGBUS) == 1};
}

void expect_worker_mask(const Mask& m) {
  EXPECT_TRUE(m.interrupt && m.terminate && m.hang_up);
  EXPECT_FALSE(m.segfault || m.bus_error);
}

TEST(ThreadSignals, PoolAndHandOffThreadsBlockAsynchronousSignalsOnly) {
  const Mask caller = current_mask();
  vrel::set_thread_count(4);
  std::mutex mutex;
  std::vector<Mask> seen;
  const std::thread::id self = std::this_thread::get_id();
  vrel::parallel_for(256, [&](size_t) {
    if (std::this_thread::get_id() == self) return;
    const Mask m = current_mask();
    std::lock_guard lock(mutex);
    seen.push_back(m);
  });
  vrel::set_thread_count(1);
  if (!vrel::pool_started()) GTEST_SKIP() << "no worker thread was granted";
  for (const Mask& m : seen) expect_worker_mask(m);

  Mask consumer{};
  auto hand_off = vrel::HandOff::start([&](std::string_view) { consumer = current_mask(); });
  ASSERT_NE(hand_off, nullptr);
  hand_off->feed("x");
  hand_off->finish();
  expect_worker_mask(consumer);

  // The caller's own mask is left as it was.
  const Mask after = current_mask();
  EXPECT_EQ(after.interrupt, caller.interrupt);
  EXPECT_EQ(after.terminate, caller.terminate);
}

}  // namespace
