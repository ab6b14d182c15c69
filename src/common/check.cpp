// Builds the one-line failure message of a failed check and throws it.
#include "common/check.h"

namespace vrel {

namespace {
std::string format_failure(const char* file, int line, const char* function, Failure id) {
  return std::string(file) + ":" + std::to_string(line) + ": " + function + ": Assertion `" +
         failure_text(id) + "' failed.";
}
}  // namespace

CheckFailure::CheckFailure(const char* file, int line, const char* function, Failure id)
    : std::runtime_error(format_failure(file, line, function, id)), id_(id) {}

void check_failed(const char* file, int line, const char* function, Failure id) {
  throw CheckFailure(file, line, function, id);
}

}  // namespace vrel
