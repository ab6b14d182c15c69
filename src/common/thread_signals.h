// Threads started for a run's own work (the pool, the hand-off, the progress
// line) take no asynchronous signals. An interrupt, termination or hang-up is
// directed at the process and the kernel hands it to any thread that does not
// block it; kept off these threads, it reaches the program's own threads,
// which hold it back while they create and register a temporary file, so a
// file is never made without being removed by the interrupt that follows.
// Faults raised by a thread's own instructions (SIGSEGV, SIGBUS, SIGFPE,
// SIGILL, SIGTRAP, SIGSYS) stay deliverable: they go to the faulting thread.
#pragma once

#include <pthread.h>
#include <signal.h>

namespace vrel {

// While it lives, the calling thread blocks every asynchronous signal; threads
// created meanwhile inherit that mask. The caller's mask is restored after.
class NoSignalsForNewThreads {
 public:
  NoSignalsForNewThreads() {
    sigset_t blocked;
    sigfillset(&blocked);
    for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS}) sigdelset(&blocked, fault);
    pthread_sigmask(SIG_BLOCK, &blocked, &previous_);
  }
  ~NoSignalsForNewThreads() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  NoSignalsForNewThreads(const NoSignalsForNewThreads&) = delete;
  NoSignalsForNewThreads& operator=(const NoSignalsForNewThreads&) = delete;

 private:
  sigset_t previous_;
};

}  // namespace vrel
