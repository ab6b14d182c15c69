// Always-on assertion-style checks.
//
// Every invariant and format rule of vrel is checked in every build type
// (NDEBUG has no effect here). A failed check throws CheckFailure, whose
// message is the single line
//     <file>:<line>: <function>: Assertion `<condition>' failed.
// with the condition text given at the call site (the documented wording,
// not necessarily the C++ expression). The command-line driver catches it,
// prints the line on standard error, discards unfinished output files and
// exits with kExitCheckFailed; an embedding test bench may catch it instead.
#pragma once

#include <stdexcept>
#include <string>

namespace vrel {

class CheckFailure : public std::runtime_error {
 public:
  CheckFailure(const char* file, int line, const char* function, const char* condition);
  // The condition text exactly as written at the check.
  const std::string& condition() const { return condition_; }

 private:
  std::string condition_;
};

[[noreturn]] [[gnu::cold]] [[gnu::noinline]] void check_failed(const char* file, int line,
                                                               const char* function,
                                                               const char* condition);

}  // namespace vrel

// VREL_CHECK(expression, "condition text"): fails when expression is false.
#define VREL_CHECK(expr, text)                                  \
  do {                                                          \
    if (__builtin_expect(!(expr), 0)) [[unlikely]]              \
      ::vrel::check_failed(__FILE__, __LINE__, __func__, text); \
  } while (0)
