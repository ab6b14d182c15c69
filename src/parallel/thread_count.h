// The number of threads a run may use.
//
// The command sets it once at start: the value of VREL_THREADS when given (a
// positive decimal integer), else the number of CPUs the process may run on.
// Every stage reads it; with 1 no thread is ever started and every stage runs
// its single-threaded path. Library users that never set it get 1. Values
// above kMaxThreads use kMaxThreads.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vrel {

inline constexpr unsigned kMaxThreads = 256;

// The CPUs this process may run on (at least 1).
unsigned available_cpus();

// A positive decimal integer (digits only, no sign or blanks), clamped to
// kMaxThreads; nothing for any other text.
std::optional<unsigned> parse_thread_count(std::string_view text);

void set_thread_count(unsigned threads);
unsigned thread_count();

// Work on fewer bytes than this (of input, tokens or container) stays on the
// calling thread, so that a small run starts no thread at all.
inline constexpr uint64_t kParallelWorkMinimum = uint64_t{1} << 20;

// Above the minimum a stage takes one thread per this many bytes of its work
// (at most thread_count()), so it has no parallel path at all below two such
// shares. A thread pays for itself only over a few milliseconds of work: it
// wakes a CPU that may be idle, and a parsing thread fills a match finder's
// tables and a segment's token buffer before its first token.
inline constexpr uint64_t kParallelBytesPerThread = uint64_t{512} << 10;

// The threads for work on `bytes` bytes: 1 below the minimum, else one per
// share of kParallelBytesPerThread bytes, at least 1, at most thread_count().
unsigned threads_for(uint64_t bytes);
// Tests: scales both figures, so that the minimum becomes `bytes` (0: every
// thread for any work; kParallelWorkMinimum: the figures above).
void set_parallel_work_minimum(uint64_t bytes);

}  // namespace vrel
