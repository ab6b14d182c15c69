// Test helpers for the always-on checks: expect a statement to fail a check
// whose condition text is exactly the documented one.
#pragma once

#include <gtest/gtest.h>

#include "common/check.h"

#define EXPECT_CHECK_FAILS(statement, condition_text)                              \
  do {                                                                             \
    try {                                                                          \
      statement;                                                                   \
      ADD_FAILURE() << "expected the check `" << condition_text << "' to fail";    \
    } catch (const ::vrel::CheckFailure& failure) {                                \
      EXPECT_EQ(failure.condition(), std::string(condition_text)) << failure.what(); \
    }                                                                              \
  } while (0)
