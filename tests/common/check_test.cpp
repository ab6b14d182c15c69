// The check facility: message format, the failure it carries, and that it is
// on in every build type.
#include "common/check.h"

#include <gtest/gtest.h>

#include "support/check_matchers.h"

namespace {

void failing_function() { VREL_CHECK(1 + 1 == 3, kGreedyTolerance); }

TEST(Check, MessageNamesFileLineFunctionAndCondition) {
  try {
    failing_function();
    FAIL() << "check did not fail";
  } catch (const vrel::CheckFailure& failure) {
    const std::string what = failure.what();
    EXPECT_EQ(what.rfind("tests/common/check_test.cpp:", 0), 0u) << what;
    EXPECT_NE(what.find(": failing_function: Assertion `tolerance == 0' failed."),
              std::string::npos)
        << what;
    EXPECT_EQ(failure.condition(), "tolerance == 0");
    EXPECT_EQ(failure.id(), vrel::Failure::kGreedyTolerance);
    EXPECT_EQ(failure.failure_class(), vrel::FailureClass::kFailedCheck);
  }
}

TEST(Check, PassingCheckDoesNothing) {
  VREL_CHECK(true, kGreedyTolerance);
  EXPECT_CHECK_FAILS(failing_function(), "tolerance == 0");
}

}  // namespace
