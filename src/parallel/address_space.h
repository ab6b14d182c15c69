// How many worker threads fit a run's address-space limit.
//
// Under a finite RLIMIT_AS every thread costs address space before it does
// any work: its stack (the default thread stack size) and the heap the C
// library reserves for the thread's allocations (64 MiB on 64-bit glibc).
// Threads started up to the limit would leave the run itself none, so a run
// under a limit starts only the workers whose reservations fit half of what
// the limit leaves free. Without a limit nothing is read.
#pragma once

namespace vrel {

// wanted, or fewer under an address-space limit.
unsigned workers_within_address_space(unsigned wanted);

}  // namespace vrel
