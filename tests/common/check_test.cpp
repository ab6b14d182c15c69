// The check facility: message format, and that it is on in every build type.
#include "common/check.h"

#include <gtest/gtest.h>

#include "support/check_matchers.h"

namespace {

void failing_function() { VREL_CHECK(1 + 1 == 3, "one plus one is three"); }

TEST(Check, MessageNamesFileLineFunctionAndCondition) {
  try {
    failing_function();
    FAIL() << "check did not fail";
  } catch (const vrel::CheckFailure& failure) {
    const std::string what = failure.what();
    EXPECT_EQ(what.rfind("tests/common/check_test.cpp:", 0), 0u) << what;
    EXPECT_NE(what.find(": failing_function: Assertion `one plus one is three' failed."),
              std::string::npos)
        << what;
    EXPECT_EQ(failure.condition(), "one plus one is three");
  }
}

TEST(Check, PassingCheckDoesNothing) {
  VREL_CHECK(true, "true");
  EXPECT_CHECK_FAILS(failing_function(), "one plus one is three");
}

}  // namespace
