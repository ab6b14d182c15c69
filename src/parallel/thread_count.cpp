// Thread count of the run: the CPU affinity mask and the VREL_THREADS value.
#include "parallel/thread_count.h"

#include <sched.h>

#include <algorithm>
#include <atomic>

namespace vrel {

namespace {
std::atomic<unsigned> g_threads{1};
std::atomic<uint64_t> g_work_minimum{kParallelWorkMinimum};
std::atomic<uint64_t> g_bytes_per_thread{kParallelBytesPerThread};
}  // namespace

unsigned available_cpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) != 0) return 1;
  // The lower bound of 1 also covers an empty count; a failed call, as when the kernel's mask is
  // larger than cpu_set_t, gives 1 above.
  return std::clamp<unsigned>(static_cast<unsigned>(CPU_COUNT(&set)), 1, kMaxThreads);
}

std::optional<unsigned> parse_thread_count(std::string_view text) {
  if (text.empty()) return std::nullopt;
  unsigned long long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    // Saturates at 257, so long input cannot overflow: "9999" goes 9, 99, 257, 257 and returns
    // 256. The scan still goes on, so a later non-digit rejects the text.
    value = std::min<unsigned long long>(value * 10 + static_cast<unsigned>(c - '0'),
                                         kMaxThreads + 1ull);
  }
  if (value == 0) return std::nullopt;
  return static_cast<unsigned>(std::min<unsigned long long>(value, kMaxThreads));
}

void set_thread_count(unsigned threads) {
  // Never stores 0, which threads_for() relies on: its clamp needs an upper bound of at least 1.
  g_threads.store(std::clamp<unsigned>(threads, 1, kMaxThreads), std::memory_order_relaxed);
}

unsigned thread_count() { return g_threads.load(std::memory_order_relaxed); }

unsigned threads_for(uint64_t bytes) {
  if (bytes < g_work_minimum.load(std::memory_order_relaxed)) return 1;
  const unsigned threads = thread_count();
  const uint64_t share = g_bytes_per_thread.load(std::memory_order_relaxed);
  // A minimum of 0 or 1 scales the share down to 0, which must not reach the division.
  if (share == 0) return threads;
  // With the defaults and 4 threads, 1 MiB gives 2 and 3 MiB gives 6, cut to 4.
  return static_cast<unsigned>(std::clamp<uint64_t>(bytes / share, 1, threads));
}

// Whole minimums and the remainder are scaled apart, so large values do not overflow in the
// product: 1.5 MiB gives 512 KiB + 256 KiB = 768 KiB.
void set_parallel_work_minimum(uint64_t bytes) {
  g_work_minimum.store(bytes, std::memory_order_relaxed);
  // The share keeps its ratio to the minimum (exact for the defaults).
  g_bytes_per_thread.store(
      bytes / kParallelWorkMinimum * kParallelBytesPerThread +
          bytes % kParallelWorkMinimum * kParallelBytesPerThread / kParallelWorkMinimum,
      std::memory_order_relaxed);
}

}  // namespace vrel
