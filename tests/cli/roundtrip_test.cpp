// Whole runs of every mode through the binary: the files each mode writes,
// the console account, and that every mode pairs up to restore its input with
// the decoder's report equal to the encoder's.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "cli/cli_harness.h"

namespace {

using vrel_test::random_bytes;
using vrel_test::ScratchDir;
using vrel_test::text_like;

TEST(Compress, DefaultRunWritesTokenFileContainerAndReport) {
  ScratchDir dir;
  dir.write("a.txt", "abcabcabc");
  const auto result = dir.run({"-c", "a.txt"});
  ASSERT_EQ(result.status, 0) << result.err;
  // The last six bytes repeat "abc" from 3 back, so the run counts three literals and one match.
  EXPECT_EQ(result.out,
            "mode: Normal Compress\ninput file: a.txt\nlz77 file: a.txt.lz77\n"
            "c-token: 3, m-token: 1, lz77 information entropy: 6 Byte\n"
            "output file: a.txt.vrelz\n");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(dir.entries(),
            (std::vector<std::string>{"a.txt", "a.txt.json", "a.txt.lz77", "a.txt.vrelz"}));
  const std::string report = dir.read("a.txt.json");
  EXPECT_EQ(report.substr(0, 7), "[\n    {");
  EXPECT_NE(report.back(), '\n');
  // nlohmann::json keeps object keys sorted, so dumping the parsed report gives the same text only
  // if the file has 4-space indentation and sorted keys.
  EXPECT_EQ(nlohmann::json::parse(report).dump(4), report);
}

TEST(Compress, DotBinNamesAndMostEffortHuffmanOnlyModeLine) {
  ScratchDir dir;
  dir.write("image.bin", "abcabcabc");
  auto result = dir.run({"-c", "image.bin"});
  ASSERT_EQ(result.status, 0) << result.err;
  // ".bin" starts at index 5, after the five letters of "image", and "_vrelz" is put in front of
  // it instead of ".vrelz" being appended.
  EXPECT_NE(result.out.find("filename->found :5\noutput file: image_vrelz.bin\n"),
            std::string::npos)
      << result.out;
  EXPECT_TRUE(dir.exists("image_vrelz.bin"));

  // The token file from the first run is the input here. Its name still has ".bin" at 5 and the
  // ".lz77" after it is dropped, so both runs write image_vrelz.bin. The -f counts even after the
  // file name.
  result = dir.run({"-9", "image.bin.lz77", "-f"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out,
            "mode: Best Compress huffman only\ninput file: image.bin.lz77\n"
            "filename->found :5\noutput file: image_vrelz.bin\n");
}

struct ModeCase {
  std::string name;
  std::vector<std::string> compress_args;  // the input name is appended
  // Selects the token file as input and adds -f to the decoding run.
  bool huffman_only;
};

void PrintTo(const ModeCase& mode, std::ostream* os) { *os << mode.name; }

class RoundTrip : public ::testing::TestWithParam<ModeCase> {};

// Compresses data with the mode, decompresses the result with the matching
// mode, and compares bytes and reports.
void round_trip(const ModeCase& mode, const std::string& data) {
  // A failed ASSERT returns from this function only, so the callers go on with their next input.
  ScratchDir dir;
  dir.write("in", data);
  // Written in every mode but named only by GivenSplit. The lengths are fixed, so they are not
  // fitted to the data, and even an empty input must succeed with them.
  dir.write("split.json", "[4096, 8192, 4096]");
  std::string source = "in";
  if (mode.huffman_only) {
    // With -f the input is tokens, not raw bytes, so a separate lz77 run makes in.lz77 first. In
    // the other modes the compressing run writes that file itself.
    ASSERT_EQ(dir.run({"-z", "-c", "in"}).status, 0);
    source = "in.lz77";
  }
  auto args = mode.compress_args;
  args.push_back(source);
  auto result = dir.run(args);
  ASSERT_EQ(result.status, 0) << result.err;
  const std::string container = source + ".vrelz";
  ASSERT_TRUE(dir.exists(container)) << result.out;

  result = dir.run(mode.huffman_only ? std::vector<std::string>{"-f", "-d", container}
                                     : std::vector<std::string>{"-d", container});
  ASSERT_EQ(result.status, 0) << result.err;
  // Compared as parsed values, so layout does not count. Huffman-only runs compare in.lz77.json
  // with in.lz77.vrelz.json.
  EXPECT_EQ(nlohmann::json::parse(dir.read(container + ".json")),
            nlohmann::json::parse(dir.read(source + ".json")));
  if (mode.huffman_only) {
    EXPECT_EQ(dir.read(container + ".lz77"), dir.read("in.lz77"));
    // Decoding with -f ends at the token file.
    EXPECT_FALSE(dir.exists(container + ".bin"));
  } else {
    EXPECT_EQ(dir.read(container + ".bin"), data);
    EXPECT_EQ(dir.read(container + ".lz77"), dir.read("in.lz77"));
  }
}

TEST_P(RoundTrip, GeneratedData) {
  // The last size, 12305, ends just past a multiple of 4096.
  const std::vector<std::string> inputs = {"",
                                           "x",
                                           std::string(5000, 'a'),
                                           text_like(40000, 1),
                                           random_bytes(30000, 2),
                                           text_like(3 * 4096 + 17, 3)};
  for (const auto& data : inputs) {
    // The six sizes differ, so the size alone identifies the failing input.
    SCOPED_TRACE(data.size());
    round_trip(GetParam(), data);
  }
}

TEST_P(RoundTrip, CorpusFiles) {
  const std::filesystem::path corpus = VREL_CORPUS_DIR;
  if (!std::filesystem::is_directory(corpus)) GTEST_SKIP() << "no corpus at " << corpus;
  for (const char* name : {"alice29.txt", "fireworks.jpeg", "kppkn.gtb"}) {
    std::ifstream in(corpus / name, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    SCOPED_TRACE(name);
    round_trip(GetParam(), all.str());
  }
}

// Each argument list must end with the option that takes the appended input name.
INSTANTIATE_TEST_SUITE_P(
    Cli, RoundTrip,
    ::testing::Values(ModeCase{"Normal", {"-c"}, false}, ModeCase{"MostEffort", {"-9"}, false},
                      ModeCase{"GivenSplit", {"-s", "split.json", "-c"}, false},
                      ModeCase{"HuffmanOnly", {"-f", "-c"}, true}),
    [](const auto& info) { return info.param.name; });

TEST(Decompress, DamagedContainerLeavesNoFiles) {
  ScratchDir dir;
  dir.write("a", text_like(20000, 4));
  ASSERT_EQ(dir.run({"-c", "a"}).status, 0);
  std::string container = dir.read("a.vrelz");
  // The file CRC covers everything from byte 16 on and is left as it was, so this flipped bit
  // cannot go unnoticed.
  container[container.size() / 2] ^= 0x10;
  dir.write("a.vrelz", container);
  const auto result = dir.run({"-d", "a.vrelz"});
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("Assertion `"), std::string::npos) << result.err;
  for (const char* name : {"a.vrelz.lz77", "a.vrelz.json", "a.vrelz.bin"}) {
    EXPECT_FALSE(dir.exists(name)) << name;
  }
  // Catches leftovers with hidden names, which the three fixed names above would miss.
  for (const auto& entry : dir.entries()) EXPECT_NE(entry[0], '.') << entry;
}

}  // namespace
