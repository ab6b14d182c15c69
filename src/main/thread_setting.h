// The thread count of a run: VREL_THREADS when set, else every CPU the
// process may run on. Read once, before any file is touched.
#pragma once

#include <stdexcept>

namespace vrel {

inline constexpr const char* kThreadsVariable = "VREL_THREADS";

// Raised for a VREL_THREADS value that is not a positive integer; the message
// names the variable and the value.
class ThreadSettingError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

void set_thread_count_from_environment();

}  // namespace vrel
