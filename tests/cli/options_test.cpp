// Command-line rules: every usage error gives its one line on standard error
// and status 255 before any file is touched; -h prints the help and stops.
#include <gtest/gtest.h>

#include "cli/cli_harness.h"

namespace {

using vrel_test::ScratchDir;

const char* const kHelp =
    "Usage: vrel <options>\n"
    "  -z : lz77 mode, only run lz77 compressing or decompressing.\n"
    "  -f : huffman mode, only run huffman coding or decoding.\n"
    "  -s <splitfile> : set block split length array in json format file for huffman coding.\n"
    "  -c <filename> : compress or code file.\n"
    "  -9 <filename> : compress file with most effort, ignore -s, conflict with -z\n"
    "  -d <filename> : decompress or decode file.\n"
    "  -h : Command line options.\n";

struct UsageCase {
  std::vector<std::string> args;
  std::string last_stderr_line;
};

void PrintTo(const UsageCase& c, std::ostream* os) {
  for (const auto& arg : c.args) *os << '[' << arg << ']';
}

class UsageErrors : public ::testing::TestWithParam<UsageCase> {};

TEST_P(UsageErrors, PrintMessageExitWith255AndTouchNothing) {
  ScratchDir dir;
  dir.write("a", "abcabcabc");
  dir.write("b", "b");
  const auto result = dir.run(GetParam().args);
  EXPECT_EQ(result.status, 255);
  EXPECT_EQ(result.out, "");
  const std::string& err = result.err;
  ASSERT_FALSE(err.empty());
  const std::string expected = GetParam().last_stderr_line + "\n";
  EXPECT_EQ(err.substr(err.size() - std::min(err.size(), expected.size())), expected) << err;
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"a", "b"}));
}

INSTANTIATE_TEST_SUITE_P(
    Cli, UsageErrors,
    ::testing::Values(UsageCase{{}, "No input filename"},
                      UsageCase{{"-c", ""}, "No input filename"},
                      UsageCase{{"-z", "-f"}, "No input filename"},
                      UsageCase{{"-c", "a", "-d", "b"}, "Repeat input filename"},
                      UsageCase{{"-9", "a", "-c", "b"}, "Repeat input filename"},
                      UsageCase{{"-c", "a", "-9", "b"}, "Repeat input filename"},
                      UsageCase{{"-da", "-cb"}, "Repeat input filename"},
                      UsageCase{{"-s", "x", "-s", "y", "-c", "a"}, "Repeat input splitfile"},
                      UsageCase{{"-z", "-9", "a"}, "-9 option NOT support LZ77 mode"},
                      UsageCase{{"-9", "a", "-z"}, "-9 option NOT support LZ77 mode"},
                      UsageCase{{"-x", "-c", "a"}, "Wrong option input!"},
                      UsageCase{{"-x", "-h"}, "Wrong option input!"},
                      UsageCase{{"-c"}, "Wrong option input!"}));

TEST(Help, PrintsHelpAndIgnoresEverythingElse) {
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"-h"}, {"-c", "a", "-h"}, {"-h", "-x"}, {"-f", "-z", "-h"}}) {
    ScratchDir dir;
    dir.write("a", "abcabcabc");
    const auto result = dir.run(args);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, kHelp);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"a"}));
  }
}

}  // namespace
