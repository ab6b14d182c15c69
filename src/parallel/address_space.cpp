// Worker threads against RLIMIT_AS: the limit, the address space in use
// (/proc/self/statm, first field, in pages) and a thread's reservations.
#include "parallel/address_space.h"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace vrel {

namespace {

// The heap a thread's first allocation reserves, and an allowance for the
// working memory a stage holds per thread (segment tokens, coded blocks).
constexpr uint64_t kThreadHeapReservation = uint64_t{64} << 20;
constexpr uint64_t kThreadWorkingMemory = uint64_t{16} << 20;
constexpr uint64_t kFallbackStack = uint64_t{8} << 20;

uint64_t address_space_in_use() {
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr) return 0;
  unsigned long long pages = 0;
  const int read = std::fscanf(statm, "%llu", &pages);
  std::fclose(statm);
  if (read != 1) return 0;
  return pages * static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
}

uint64_t default_stack_size() {
  pthread_attr_t attr;
  if (::pthread_getattr_default_np(&attr) != 0) return kFallbackStack;
  size_t size = 0;
  const int got = ::pthread_attr_getstacksize(&attr, &size);
  ::pthread_attr_destroy(&attr);
  return got == 0 && size > 0 ? size : kFallbackStack;
}

}  // namespace

unsigned workers_within_address_space(unsigned wanted) {
  rlimit limit{};
  if (wanted == 0 || ::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
    return wanted;
  }
  const uint64_t in_use = address_space_in_use();
  const uint64_t free_space = limit.rlim_cur > in_use ? limit.rlim_cur - in_use : 0;
  const uint64_t per_thread = default_stack_size() + kThreadHeapReservation + kThreadWorkingMemory;
  return static_cast<unsigned>(std::min<uint64_t>(wanted, free_space / 2 / per_thread));
}

}  // namespace vrel
