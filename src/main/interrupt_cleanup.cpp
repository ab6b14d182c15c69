// A fixed table of temporary-file names that a signal handler may read:
// only async-signal-safe calls (unlink, signal, raise) happen in the handler.
#include "main/interrupt_cleanup.h"

#include <unistd.h>

#include <csignal>
#include <cstring>

namespace vrel {

namespace {

// A run has up to three temporaries open at once (token file, report and
// output, while decoding), and each large file it replaces keeps its slot
// until its old content is removed: room for every one of them.
constexpr int kSlots = 16;
constexpr size_t kMaxName = 4096;

char g_names[kSlots][kMaxName];
volatile sig_atomic_t g_used[kSlots];

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kWriteSignals[] = {SIGPIPE, SIGXFSZ};

void on_signal(int signal_number) {
  remove_registered_temp_files();
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

}  // namespace

void remove_registered_temp_files() {
  for (int i = 0; i < kSlots; ++i) {
    if (g_used[i]) ::unlink(g_names[i]);
  }
}

void install_interrupt_cleanup() {
  for (int s : kSignals) std::signal(s, on_signal);
}

void ignore_write_signals() {
  for (int s : kWriteSignals) std::signal(s, SIG_IGN);
}

CleanupSignalsBlocked::CleanupSignalsBlocked() {
  sigset_t blocked;
  sigemptyset(&blocked);
  for (int s : kSignals) sigaddset(&blocked, s);
  sigprocmask(SIG_BLOCK, &blocked, &previous_);
}

CleanupSignalsBlocked::~CleanupSignalsBlocked() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }

int register_temp_file(const char* name) {
  const size_t length = std::strlen(name);
  if (length >= kMaxName) return -1;
  for (int i = 0; i < kSlots; ++i) {
    if (!g_used[i]) {
      std::memcpy(g_names[i], name, length + 1);
      g_used[i] = 1;
      return i;
    }
  }
  return -1;
}

void unregister_temp_file(int slot) {
  if (slot >= 0) g_used[slot] = 0;
}

}  // namespace vrel
