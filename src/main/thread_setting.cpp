// VREL_THREADS: a positive decimal integer (digits only); anything else,
// the empty value included, is refused with a message naming it.
#include "main/thread_setting.h"

#include <cstdlib>
#include <string>

#include "parallel/thread_count.h"

namespace vrel {

void set_thread_count_from_environment() {
  const char* value = std::getenv(kThreadsVariable);
  if (value == nullptr) {
    set_thread_count(available_cpus());
    return;
  }
  const std::optional<unsigned> threads = parse_thread_count(value);
  if (!threads) {
    throw ThreadSettingError(std::string(kThreadsVariable) + " must be a positive integer, not '" +
                             value + "'");
  }
  set_thread_count(*threads);
}

}  // namespace vrel
