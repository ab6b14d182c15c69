// Builds the one-line failure message of a failed check and throws it.
#include "common/check.h"

namespace vrel {

namespace {
std::string format_failure(const char* file, int line, const char* function,
                           const char* condition) {
  return std::string(file) + ":" + std::to_string(line) + ": " + function + ": Assertion `" +
         condition + "' failed.";
}
}  // namespace

CheckFailure::CheckFailure(const char* file, int line, const char* function, const char* condition)
    : std::runtime_error(format_failure(file, line, function, condition)), condition_(condition) {}

void check_failed(const char* file, int line, const char* function, const char* condition) {
  throw CheckFailure(file, line, function, condition);
}

}  // namespace vrel
