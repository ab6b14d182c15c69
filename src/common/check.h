// Always-on assertion-style checks.
//
// Every invariant and format rule of vrel is checked in every build type
// (NDEBUG has no effect here). A check names its failure (common/failures.h);
// a failed check throws CheckFailure, whose message is the single line
//     <file>:<line>: <function>: Assertion `<condition>' failed.
// with the failure's condition text from the failure table. The command-line
// driver catches it, prints the line on standard error, discards unfinished
// output files and exits with kExitCheckFailed; an embedding test bench may
// catch it instead and route it by id() or failure_class().
#pragma once

#include <stdexcept>
#include <string>

#include "common/failure_place.h"
#include "common/failures.h"

namespace vrel {

class CheckFailure : public std::runtime_error {
 public:
  CheckFailure(const char* file, int line, const char* function, Failure id);
  Failure id() const { return id_; }
  FailureClass failure_class() const { return vrel::failure_class(id_); }
  // The condition text quoted in the message.
  std::string condition() const { return failure_text(id_); }
  // Where in the data it happened; filled in by the layers it leaves through.
  FailurePlace& place() { return place_; }
  const FailurePlace& place() const { return place_; }

 private:
  Failure id_;
  FailurePlace place_;
};

// A code looked up in a code table that does not hold it: reported the way a
// bounds-checked map lookup is, as std::out_of_range with the text "map::at".
class LookupFailure : public std::out_of_range {
 public:
  explicit LookupFailure(Failure id) : std::out_of_range(failure_text(id)), id_(id) {}
  Failure id() const { return id_; }

 private:
  Failure id_;
};

[[noreturn]] [[gnu::cold]] [[gnu::noinline]] void check_failed(const char* file, int line,
                                                               const char* function, Failure id);

}  // namespace vrel

// VREL_CHECK(expression, kFailure): fails with Failure::kFailure when
// expression is false.
#define VREL_CHECK(expr, failure)                                                   \
  do {                                                                              \
    if (__builtin_expect(!(expr), 0)) [[unlikely]]                                  \
      ::vrel::check_failed(__FILE__, __LINE__, __func__, ::vrel::Failure::failure); \
  } while (0)
