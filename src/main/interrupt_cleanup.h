// Removal of unfinished temporary output files when the process is stopped
// by SIGINT, SIGTERM or SIGHUP: the handler unlinks every registered file and
// then ends the process with the same signal, so an interrupted run leaves
// nothing half-written behind.
//
// SIGPIPE and SIGXFSZ are ignored instead: a closed standard output or a
// file-size limit then makes write() fail (EPIPE, EFBIG), which the run
// reports as an I/O error and cleans up after like any failed write.
#pragma once

#include <signal.h>

namespace vrel {

void install_interrupt_cleanup();
void ignore_write_signals();

// Holds back the cleanup signals while it lives, so that a file can be
// created and registered with no moment in between.
class CleanupSignalsBlocked {
 public:
  CleanupSignalsBlocked();
  ~CleanupSignalsBlocked();
  CleanupSignalsBlocked(const CleanupSignalsBlocked&) = delete;
  CleanupSignalsBlocked& operator=(const CleanupSignalsBlocked&) = delete;

 private:
  sigset_t previous_;
};

// Registers a temporary file; returns its slot, or -1 when no slot is free or
// the name is too long (the file is then simply not cleaned up on a signal).
int register_temp_file(const char* name);
void unregister_temp_file(int slot);

// Unlinks every registered file; async-signal-safe, for other fatal-signal
// handlers.
void remove_registered_temp_files();

}  // namespace vrel
