// Runs through the real binary: console account, stage selection, the files
// each mode writes and their names.
#include <gtest/gtest.h>

#include <filesystem>

#include "cli/cli_harness.h"

namespace {

using vrel_test::ScratchDir;
using vrel_test::tokens;

// Tokens for "abcabcabc": three literals, then 259 with distance 3, then the closing pair 256,
// 4096. A length token stands for its value minus 253 bytes, so 259 copies 6 bytes and 3 + 6 gives
// all 9.
const std::string kAbcTokens = tokens({97, 98, 99, 259, 3, 256, 4096});
// The closing pair is not counted, so m-token is 1.
const std::string kAbcStats = "c-token: 3, m-token: 1, lz77 information entropy: 6 Byte\n";

TEST(Lz77Only, CompressWritesTokenFileAndStatistics) {
  ScratchDir dir;
  dir.write("a", "abcabcabc");
  const auto result = dir.run({"-z", "-c", "a"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out,
            "mode: Normal Compress lz77 only\ninput file: a\nlz77 file: a.lz77\n" + kAbcStats);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(dir.read("a.lz77"), kAbcTokens);
  // The exact list also proves that no container or report is written when only the lz77 stage
  // runs.
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"a", "a.lz77"}));
}

TEST(Lz77Only, LaterStageOptionWins) {
  ScratchDir dir;
  dir.write("a", "abcabcabc");
  // Also covers a file name attached to its option, as in -ca.
  const auto result = dir.run({"-f", "-z", "-ca"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out.substr(0, result.out.find('\n')), "mode: Normal Compress lz77 only");
}

TEST(Lz77Only, DecompressRestoresBytes) {
  ScratchDir dir;
  dir.write("a.lz77", kAbcTokens);
  const auto result = dir.run({"-z", "-d", "a.lz77"});
  EXPECT_EQ(result.status, 0) << result.err;
  // ".bin" is appended to the whole name and ".lz77" stays. With no ".bin" in the input name, no
  // position line is printed.
  EXPECT_EQ(result.out,
            "mode: Normal Decompress lz77 only\ninput file: a.lz77\noutput file: a.lz77.bin\n");
  EXPECT_EQ(dir.read("a.lz77.bin"), "abcabcabc");
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"a.lz77", "a.lz77.bin"}));
}

TEST(Lz77Only, UninitialisedDistanceDiagnosticGoesToStandardOutput) {
  ScratchDir dir;
  // 256 stands for 3 bytes, here from distance 2 while nothing has been written yet. The bytes
  // before the start read as 'Z', and the third byte repeats the first, which gives "ZZZ". The run
  // reports this but still ends with status 0.
  dir.write("t", tokens({256, 2, 256, 4096}));
  const auto result = dir.run({"-z", "-d", "t"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out,
            "mode: Normal Decompress lz77 only\ninput file: t\noutput file: t.bin\n"
            "Use uninit data in offset 2, distance = 2, buffer capability = 0");
  EXPECT_EQ(dir.read("t.bin"), "ZZZ");
}

// A run through both stages shows the diagnostic of each: the decoding
// stage's, which checks the restored data, and the restoring stage's.
TEST(BothStages, UninitialisedDistanceDiagnosticComesOncePerStage) {
  ScratchDir dir;
  dir.write("t", tokens({256, 2, 256, 4096}));
  // The container is coded straight from the hand-made token file, so the reference to data before
  // the start is in it.
  ASSERT_EQ(dir.run({"-f", "-c", "t"}).status, 0);
  const auto result = dir.run({"-d", "t.vrelz"});
  EXPECT_EQ(result.status, 0) << result.err;
  const std::string diagnostic = "Use uninit data in offset 2, distance = 2, buffer capability = 0";
  // The diagnostic has no newline of its own, so the "output file" line follows it directly.
  EXPECT_EQ(result.out, "mode: Normal Decompress\ninput file: t.vrelz\nlz77 file: t.vrelz.lz77\n" +
                            diagnostic + "output file: t.vrelz.bin\n" + diagnostic);
  EXPECT_EQ(dir.read("t.vrelz.bin"), "ZZZ");
  // The filler bytes appear only in the restored data; the decoded tokens are still the original
  // ones.
  EXPECT_EQ(dir.read("t.vrelz.lz77"), tokens({256, 2, 256, 4096}));
}

struct NamingCase {
  std::string input;
  // Carries its own newline, so an empty value adds nothing to the expected output.
  std::string found_line;  // empty when no ".bin" is in the name
  std::string output;
};

void PrintTo(const NamingCase& c, std::ostream* os) { *os << c.input; }

class Naming : public ::testing::TestWithParam<NamingCase> {};

// Decompressing names the restored file from the last ".bin" of the input
// name's last component and prints its position before the output line.
TEST_P(Naming, RestoredNameFromLastDotBin) {
  const NamingCase& c = GetParam();
  ScratchDir dir;
  // Needed for the names with a folder; for a plain name the parent is the scratch folder itself
  // and nothing is created.
  std::filesystem::create_directories((dir.path() / c.input).parent_path());
  dir.write(c.input, kAbcTokens);
  const auto result = dir.run({"-z", "-d", c.input});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "mode: Normal Decompress lz77 only\ninput file: " + c.input + "\n" +
                            c.found_line + "output file: " + c.output + "\n");
  EXPECT_EQ(dir.read(c.output), "abcabcabc");
}

// Whatever follows the last ".bin" is cut off: in "x.bin.y.bin.z" it starts at index 7, so only
// ".z" goes. Without a ".bin" the suffix is appended.
INSTANTIATE_TEST_SUITE_P(
    Cli, Naming,
    ::testing::Values(NamingCase{"notes.txt.vrelz", "", "notes.txt.vrelz.bin"},
                      NamingCase{"a.bin.old", "filename->found :1\n", "a.bin"},
                      NamingCase{"x.bin.y.bin.z", "filename->found :7\n", "x.bin.y.bin"},
                      // Folders take no part; the position counts
                      // within the whole name as typed.
                      NamingCase{"f.bin.d/notes", "", "f.bin.d/notes.bin"},
                      NamingCase{"d.bin/x.bin.old", "filename->found :7\n", "d.bin/x.bin"}));

TEST(Safety, MissingInputIsReportedAndNothingWritten) {
  ScratchDir dir;
  const auto result = dir.run({"-z", "-c", "missing"});
  EXPECT_EQ(result.status, 2);
  // Not even the mode line is printed, so the input is opened before the console account starts.
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "vrel: cannot open input file 'missing': No such file or directory\n");
  EXPECT_TRUE(dir.entries().empty());
}

TEST(Safety, DecompressionNeverReplacesItsInput) {
  ScratchDir dir;
  // Any name that ends in ".bin" maps to itself when decompressed. The content is a valid token
  // file, so only the name clash can stop this run.
  dir.write("x_vrelz.bin", kAbcTokens);
  const auto result = dir.run({"-z", "-d", "x_vrelz.bin"});
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.err,
            "vrel: output file 'x_vrelz.bin' is the input file itself; nothing written\n");
  EXPECT_EQ(dir.read("x_vrelz.bin"), kAbcTokens);
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"x_vrelz.bin"}));
}

TEST(Safety, FailedCheckLeavesNoOutputAndKeepsExistingFile) {
  ScratchDir dir;
  // Token 300 is at index 1 of two, so stepping to its distance gives 2 < 2 and the check fails.
  dir.write("t", tokens({97, 300}));  // a length token with no distance after it
  dir.write("t.bin", "precious");
  const auto result = dir.run({"-z", "-d", "t"});
  // A failed check on the data ends with 1, while the file errors in the two tests above end with
  // 2.
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("Assertion `++addr < istr.size()/2' failed."), std::string::npos)
      << result.err;
  // The old file must survive a failed run, so output may not reach its final name before the
  // checks have passed.
  EXPECT_EQ(dir.read("t.bin"), "precious");
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"t", "t.bin"}));
}

TEST(Safety, SuccessfulRunReplacesExistingOutputsAndLeavesNoTemporaries) {
  ScratchDir dir;
  dir.write("a", "abcabcabcabc");
  const auto first = dir.run({"-c", "a"});
  ASSERT_EQ(first.status, 0) << first.err;
  // These serve as the reference: the second run has the same input and must give the same bytes.
  const std::string container = dir.read("a.vrelz");
  const std::string report = dir.read("a.json");
  // Stale outputs of every kind: longer than the new ones, and a symbolic
  // link, which is replaced by the file, never written through.
  dir.write("a.vrelz", std::string(100000, 's'));
  dir.write("target", "keep");
  // create_symlink fails if the name exists, so the report of the first run has to go first.
  std::filesystem::remove(dir.path() / "a.json");
  std::filesystem::create_symlink("target", dir.path() / "a.json");
  const auto second = dir.run({"-c", "a"});
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(dir.read("a.vrelz"), container);
  EXPECT_EQ(dir.read("a.json"), report);
  // Reading a.json through the link would give the right text even if the run had written into
  // "target", so the link itself and the content of "target" are checked too.
  EXPECT_FALSE(std::filesystem::is_symlink(dir.path() / "a.json"));
  EXPECT_EQ(dir.read("target"), "keep");
  EXPECT_EQ(dir.entries(),
            (std::vector<std::string>{"a", "a.json", "a.lz77", "a.vrelz", "target"}));
}

TEST(SplitFile, MalformedSplitFileStopsEvenWhenDecompressing) {
  ScratchDir dir;
  // Not a container at all: status 3 instead of a decoding failure shows that the split file is
  // parsed before the container is decoded.
  dir.write("a.vrelz", "irrelevant");
  // nlohmann::json rejects comments by default, which gives parse_error.101.
  dir.write("s.json", "[4096, // no comments\n]");
  const auto result = dir.run({"-d", "a.vrelz", "-s", "s.json"});
  EXPECT_EQ(result.status, 3);
  // The account up to the split file line is already printed when parsing fails, unlike the run
  // with a missing input.
  EXPECT_EQ(result.out, "mode: Normal Decompress\ninput file: a.vrelz\nsplit file: s.json\n");
  EXPECT_NE(result.err.find("[json.exception.parse_error.101]"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("vrel: split file 's.json' is not valid JSON\n"), std::string::npos);
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"a.vrelz", "s.json"}));
}

}  // namespace
