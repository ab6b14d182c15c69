// Thread counts through the real binary: a VREL_THREADS value that is not a
// positive integer stops the run before any file is touched, and every
// thread count gives the same files, console lines and status.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "cli/cli_harness.h"

namespace {

using vrel_test::ScratchDir;

// VREL_THREADS for the runs made while it lives.
class ThreadsVariable {
 public:
  explicit ThreadsVariable(const std::string& value) { ::setenv("VREL_THREADS", value.c_str(), 1); }
  ~ThreadsVariable() { ::unsetenv("VREL_THREADS"); }
};

TEST(ThreadSetting, InvalidValueStopsBeforeAnyFile) {
  for (const std::string value : {"0", "", "-2", "two", "3 ", "1.5"}) {
    SCOPED_TRACE("VREL_THREADS='" + value + "'");
    ScratchDir dir;
    dir.write("a", "abcabcabc");
    const ThreadsVariable threads(value);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-c", "a"}, {"-d", "a"}, {"-z", "-c", "missing"}}) {
      const auto result = dir.run(args);
      EXPECT_EQ(result.status, 4);
      EXPECT_EQ(result.out, "");
      EXPECT_EQ(result.err, "vrel: VREL_THREADS must be a positive integer, not '" + value + "'\n");
      EXPECT_EQ(dir.entries(), (std::vector<std::string>{"a"}));
    }
  }
}

TEST(ThreadSetting, HelpAndUsageErrorsComeFirst) {
  ScratchDir dir;
  const ThreadsVariable threads("x");
  EXPECT_EQ(dir.run({"-h"}).status, 0);
  const auto result = dir.run({});
  EXPECT_EQ(result.status, 255);
  EXPECT_EQ(result.err, "No input filename\n");
}

}  // namespace
