// A fixed table of guarded address ranges, read by the SIGBUS handler with
// async-signal-safe calls only (write, unlink, _exit, pause). Several threads
// may fault on a truncated file at once: the first reports and ends the
// process, the others wait for that.
#include "main/mapped_file_guard.h"

#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "common/exit_status.h"
#include "main/interrupt_cleanup.h"

namespace vrel {

namespace {

// A run holds at most two mapped files at once (input and token file); spare
// slots for safety.
constexpr int kSlots = 4;
constexpr size_t kMaxMessage = 4200;

struct Guard {
  uintptr_t begin;
  uintptr_t end;
  size_t message_size;
  char message[kMaxMessage];
};

Guard g_guards[kSlots];
volatile sig_atomic_t g_used[kSlots];
bool g_installed = false;
// Set by the first thread that reports a fault.
int g_reporting = 0;

void on_bus_error(int signal_number, siginfo_t* info, void*) {
  const auto address = reinterpret_cast<uintptr_t>(info->si_addr);
  for (int i = 0; i < kSlots; ++i) {
    if (g_used[i] && address >= g_guards[i].begin && address < g_guards[i].end) {
      if (__atomic_exchange_n(&g_reporting, 1, __ATOMIC_SEQ_CST) != 0) {
        for (;;) ::pause();
      }
      remove_registered_temp_files();
      [[maybe_unused]] const ssize_t written =
          ::write(STDERR_FILENO, g_guards[i].message, g_guards[i].message_size);
      ::_exit(kExitIoError);
    }
  }
  ::signal(signal_number, SIG_DFL);  // not ours: the fault happens again, by default
}

void install() {
  struct sigaction action {};
  action.sa_sigaction = on_bus_error;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGBUS, &action, nullptr);
  g_installed = true;
}

}  // namespace

int guard_mapping(const void* begin, size_t size, const std::string& message) {
  if (message.size() + 1 > kMaxMessage) return -1;
  if (!g_installed) install();
  for (int i = 0; i < kSlots; ++i) {
    if (!g_used[i]) {
      Guard& guard = g_guards[i];
      guard.begin = reinterpret_cast<uintptr_t>(begin);
      guard.end = guard.begin + size;
      std::memcpy(guard.message, message.data(), message.size());
      guard.message[message.size()] = '\n';
      guard.message_size = message.size() + 1;
      g_used[i] = 1;
      return i;
    }
  }
  return -1;
}

void release_mapping_guard(int slot) {
  if (slot >= 0) g_used[slot] = 0;
}

}  // namespace vrel
