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
           {"-h"}, {"-c", "a", "-h"}, {"-h", "-x"}, {"-f", "-z", "-h"}, {"b.md", "-h"}}) {
    ScratchDir dir;
    dir.write("a", "abcabcabc");
    const auto result = dir.run(args);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, kHelp);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"a"}));
  }
}

// Words that are neither options nor option arguments are ignored, and a run
// names each on standard error, in order, before anything else; its standard
// output, files and status are those of the run without them.
struct IgnoredCase {
  std::vector<std::string> args;
  std::vector<std::string> without;  // the same run without the ignored words
  std::string err_lines;
};

void PrintTo(const IgnoredCase& c, std::ostream* os) {
  for (const auto& arg : c.args) *os << '[' << arg << ']';
}

class IgnoredArguments : public ::testing::TestWithParam<IgnoredCase> {};

TEST_P(IgnoredArguments, EachIsNamedFirstAndChangesNothingElse) {
  const IgnoredCase& c = GetParam();
  ScratchDir plain;
  ScratchDir with_words;
  for (const ScratchDir* dir : {&plain, &with_words}) {
    dir->write("a", "abcabcabc");
    dir->write("b.md", "other");
  }
  const auto expected = plain.run(c.without);
  const auto result = with_words.run(c.args);
  EXPECT_EQ(result.status, expected.status);
  EXPECT_EQ(result.out, expected.out);
  EXPECT_EQ(result.err, c.err_lines + expected.err);
  EXPECT_EQ(with_words.entries(), plain.entries());
  for (const std::string& name : plain.entries()) {
    EXPECT_EQ(with_words.read(name), plain.read(name)) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cli, IgnoredArguments,
    ::testing::Values(
        IgnoredCase{{"-c", "a", "b.md"}, {"-c", "a"}, "vrel: ignoring argument 'b.md'\n"},
        IgnoredCase{{"b.md", "-z", "-c", "a", "c d", ""},
                    {"-z", "-c", "a"},
                    "vrel: ignoring argument 'b.md'\nvrel: ignoring argument 'c d'\n"
                    "vrel: ignoring argument ''\n"},
        // After "--" even an option's form is an ignored word.
        IgnoredCase{{"-z", "-c", "a", "--", "-d", "b.md"},
                    {"-z", "-c", "a"},
                    "vrel: ignoring argument '-d'\nvrel: ignoring argument 'b.md'\n"},
        // A failing run names them before its own message (a is no token file).
        IgnoredCase{
            {"-z", "-d", "a", "b.md"}, {"-z", "-d", "a"}, "vrel: ignoring argument 'b.md'\n"},
        // A command-line error is the only line: nothing runs.
        IgnoredCase{{"b.md"}, {}, ""},
        IgnoredCase{{"-c", "a", "b.md", "-d", "a"}, {"-c", "a", "-d", "a"}, ""}));

}  // namespace
