// The command attacked from its surroundings rather than through its data:
// folder names that look like ".bin", names close to the file-system limit,
// a standard output that is closed or full, a file-size limit, and a block
// header that announces more symbols than a block may hold. Each run either
// completes with every output where it belongs, or fails with its status and
// message and leaves no temporary and no changed file behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cli/cli_harness.h"

namespace {

namespace fs = std::filesystem;
using vrel_test::CliResult;
using vrel_test::incompressible;
using vrel_test::ScratchDir;
using vrel_test::tree;

constexpr int kExitCheckFailed = 1;
constexpr int kExitIoError = 2;
const std::string kPrevious = "previous content\n";

std::string numbers(int count) {
  std::string s;
  for (int i = 1; i <= count; ++i) s += std::to_string(i) + "\n";
  return s;
}

enum class Stdout { kFile, kClosedPipe, kFullDevice };

struct Surroundings {
  Stdout out = Stdout::kFile;
  std::optional<rlim_t> file_size_limit;
  std::optional<std::vector<std::string>> env;  // the test's own when empty
};

// Runs vrel in dir with the given standard output and limits, and with the
// default action for every signal, as a shell would start it.
CliResult run_in(const ScratchDir& dir, const std::vector<std::string>& args,
                 const Surroundings& where) {
  vrel_test::ForkedRun how;
  how.stdout_fd = [&where]() {
    if (where.out == Stdout::kFullDevice) return ::open("/dev/full", O_WRONLY);
    if (where.out == Stdout::kClosedPipe) {
      int ends[2];
      if (::pipe(ends) != 0) ::_exit(126);
      ::close(ends[0]);  // nobody will ever read
      return ends[1];
    }
    return -1;
  };
  how.before_exec = [&where]() {
    for (int s : {SIGPIPE, SIGXFSZ}) ::signal(s, SIG_DFL);
    if (where.file_size_limit) {
      const rlimit limit{*where.file_size_limit, *where.file_size_limit};
      ::setrlimit(RLIMIT_FSIZE, &limit);
    }
  };
  how.env = where.env;
  return vrel_test::run_forked(dir, args, how);
}

// Folder names take no part in naming: an input inside a folder whose name
// holds ".bin" gets its outputs beside it, and a file of the name that the
// folder's ".bin" would give is never touched.
TEST(OutputNaming, OutputsStayInTheInputsFolder) {
  ScratchDir dir;
  fs::create_directory(dir.path() / "photos.bin.d");
  dir.write("photos.bin.d/notes", numbers(1000));
  dir.write("photos.bin", "PRECIOUS\n");

  const CliResult compressed = dir.run({"-c", "photos.bin.d/notes"});
  ASSERT_EQ(compressed.status, 0) << compressed.err;
  EXPECT_EQ(compressed.out.find("filename->found"), std::string::npos) << compressed.out;
  const CliResult restored = dir.run({"-d", "photos.bin.d/notes.vrelz"});
  ASSERT_EQ(restored.status, 0) << restored.err;

  EXPECT_EQ(dir.read("photos.bin"), "PRECIOUS\n");
  EXPECT_EQ(dir.read("photos.bin.d/notes.vrelz.bin"), numbers(1000));
  EXPECT_EQ(tree(dir), (std::vector<std::string>{
                           "photos.bin", "photos.bin.d", "photos.bin.d/notes",
                           "photos.bin.d/notes.json", "photos.bin.d/notes.lz77",
                           "photos.bin.d/notes.vrelz", "photos.bin.d/notes.vrelz.bin",
                           "photos.bin.d/notes.vrelz.json", "photos.bin.d/notes.vrelz.lz77"}));
}

// Every output name of a compression run is legal up to an input name of 249
// bytes (".vrelz" makes 255); the temporaries beside them must be too.
TEST(OutputNaming, LongestInputNamesCompress) {
  for (size_t length : {238u, 243u, 249u}) {
    SCOPED_TRACE(length);
    ScratchDir dir;
    const std::string name(length, 'n');
    dir.write(name, numbers(300));
    const CliResult result = dir.run({"-c", name});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(dir.entries(),
              (std::vector<std::string>{name, name + ".json", name + ".lz77", name + ".vrelz"}));
  }
}

// Standard output is one of the run's outputs. When it cannot be written
// the run ends as an I/O error (status 2, the reason on standard error) at
// the next point where the account is written out, and the file being
// produced then is removed: nothing appears, nothing is left half-written.
struct ConsoleCase {
  std::string name;
  Stdout out;
  std::vector<std::string> args;
  std::string reason;
};

TEST(StandardOutput, FailedWriteIsAnIoErrorAndLeavesNothing) {
  const std::vector<ConsoleCase> cases = {
      {"closed pipe, compress", Stdout::kClosedPipe, {"-c", "a"}, "Broken pipe"},
      {"closed pipe, decompress", Stdout::kClosedPipe, {"-d", "a.vrelz"}, "Broken pipe"},
      // The diagnostic of a match reaching before the data must not be lost.
      {"full device, diagnostic",
       Stdout::kFullDevice,
       {"-z", "-d", "u"},
       "No space left on device"},
      {"full device, help", Stdout::kFullDevice, {"-h"}, "No space left on device"},
  };
  for (const ConsoleCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    dir.write("a", numbers(2000));
    ASSERT_EQ(dir.run({"-c", "a"}).status, 0);
    fs::rename(dir.path() / "a.lz77", dir.path() / "keep.lz77");
    dir.write("u", vrel_test::tokens({'x', 259, 5, 256, 4096}));
    const std::vector<std::string> before = tree(dir);

    const CliResult result = run_in(dir, c.args, {c.out, std::nullopt, std::nullopt});

    EXPECT_EQ(result.status, kExitIoError) << result.err;
    EXPECT_EQ(result.err, "vrel: cannot write standard output: " + c.reason + "\n");
    EXPECT_EQ(tree(dir), before);
  }
}

// A file-size limit makes writes fail with EFBIG instead of killing the
// process: an I/O error naming the file, every temporary removed, existing
// outputs kept.
TEST(FileSizeLimit, IsAnIoErrorAndLeavesExistingOutputs) {
  ScratchDir dir;
  dir.write("a", incompressible(300000));
  dir.write("a.vrelz", kPrevious);
  dir.write("a.json", kPrevious);
  const std::vector<std::string> before = tree(dir);

  const CliResult result =
      run_in(dir, {"-c", "a"}, {Stdout::kFile, rlim_t{100} << 10, std::nullopt});

  EXPECT_EQ(result.status, kExitIoError) << result.err;
  EXPECT_EQ(result.err, "vrel: cannot write lz77 file 'a.lz77': File too large\n");
  EXPECT_EQ(tree(dir), before);
  EXPECT_EQ(dir.read("a.vrelz"), kPrevious);
  EXPECT_EQ(dir.read("a.json"), kPrevious);
}

// Outputs of more than 8 MiB are written by a thread of their own on a run with
// threads: a write that fails there is reported exactly as on one thread, by
// the file that failed first in the run's order, with the outputs committed
// before it kept and the rest removed.
TEST(FileSizeLimit, FailedWriteOnEveryThreadCountIsTheSame) {
  // Past the size from which an output goes through its writer thread.
  constexpr rlim_t kLimit = rlim_t{9} << 20;
  ScratchDir dir;
  dir.write("big", incompressible(kLimit));              // its token file is twice the limit
  dir.write("text", vrel_test::text_like(10 << 20, 3));  // tokens below the limit, itself above
  ASSERT_EQ(dir.run({"-c", "text"}).status, 0);
  const struct {
    std::vector<std::string> args;
    std::string err;
    std::vector<std::string> committed;  // outputs of the run that appear
  } cases[] = {
      {{"-c", "big"}, "vrel: cannot write lz77 file 'big.lz77': File too large\n", {}},
      {{"-d", "text.vrelz"},
       "vrel: cannot write output file 'text.vrelz.bin': File too large\n",
       {"text.vrelz.json", "text.vrelz.lz77"}},
      {{"-z", "-d", "text.lz77"},
       "vrel: cannot write output file 'text.lz77.bin': File too large\n",
       {}},
  };
  for (const auto& c : cases) {
    for (const char* threads : {"VREL_THREADS=1", "VREL_THREADS=2", "VREL_THREADS=4"}) {
      SCOPED_TRACE(c.args.back() + " " + threads);
      std::vector<std::string> expected = tree(dir);
      const CliResult result =
          run_in(dir, c.args, {Stdout::kFile, kLimit, std::vector<std::string>{threads}});
      EXPECT_EQ(result.status, kExitIoError) << result.err;
      EXPECT_EQ(result.err, c.err);
      expected.insert(expected.end(), c.committed.begin(), c.committed.end());
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(tree(dir), expected);
      for (const std::string& name : c.committed) fs::remove(dir.path() / name);
    }
  }
}

// A run over the outputs of an earlier one replaces them whole: the old
// contents are removed (on a run with threads, large ones beside the rest of
// the run) before it ends, and nothing but the outputs is left.
TEST(ReplacedOutputs, OldContentsAreGoneWhenTheRunEnds) {
  ScratchDir dir;
  dir.write("a", vrel_test::text_like(3 << 20, 5));
  for (const char* threads : {"VREL_THREADS=1", "VREL_THREADS=4"}) {
    SCOPED_TRACE(threads);
    const Surroundings where{Stdout::kFile, std::nullopt, std::vector<std::string>{threads}};
    for (int round = 0; round < 2; ++round) {
      ASSERT_EQ(run_in(dir, {"-c", "a"}, where).status, 0);
      dir.write("a.vrelz.bin", std::string(2 << 20, 'x'));  // a large file to replace
      const CliResult restored = run_in(dir, {"-d", "a.vrelz"}, where);
      ASSERT_EQ(restored.status, 0) << restored.err;
      EXPECT_TRUE(dir.read("a.vrelz.bin") == dir.read("a"));
      EXPECT_EQ(tree(dir),
                (std::vector<std::string>{"a", "a.json", "a.lz77", "a.vrelz", "a.vrelz.bin",
                                          "a.vrelz.json", "a.vrelz.lz77"}));
    }
  }
}

uint8_t crc8(const std::string& bytes, size_t from, size_t to) {
  uint8_t crc = 0;
  for (size_t i = from; i < to; ++i) {
    crc ^= static_cast<uint8_t>(bytes[i]);
    for (int k = 0; k < 8; ++k)
      crc = (crc & 0x80) ? static_cast<uint8_t>(crc << 1 ^ 0x07) : crc << 1;
  }
  return crc;
}

uint32_t crc32_mpeg2(const std::string& bytes, size_t from) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = from; i < bytes.size(); ++i) {
    crc ^= uint32_t{static_cast<unsigned char>(bytes[i])} << 24;
    for (int k = 0; k < 8; ++k) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
  }
  return crc;
}

// The budget field is 16 bits wide, but a block holds at most 512 units of
// 4096 symbols: a field above 511 is refused before the payload is decoded,
// even with every CRC made right.
TEST(BlockBudget, FieldAbove511IsRefused) {
  constexpr size_t kBlock = 16;                    // the first block's offset in the file
  constexpr size_t kBudgetByte = kBlock + 718;     // 16 bits, most significant first
  constexpr size_t kHeaderCrcByte = kBlock + 735;  // CRC-8 of header bytes 16..734
  const struct {
    unsigned field;
    int status;
  } cases[] = {{0, 0}, {511, 0}, {512, kExitCheckFailed}, {65535, kExitCheckFailed}};
  ScratchDir dir;
  dir.write("a", "abcabcabc");
  ASSERT_EQ(dir.run({"-c", "a"}).status, 0);
  const std::string valid = dir.read("a.vrelz");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    std::string container = valid;
    container[kBudgetByte] = static_cast<char>(c.field >> 8);
    container[kBudgetByte + 1] = static_cast<char>(c.field & 0xFF);
    container[kHeaderCrcByte] = static_cast<char>(crc8(container, kBlock + 16, kHeaderCrcByte));
    const uint32_t file_crc = crc32_mpeg2(container, 16);
    for (int k = 0; k < 4; ++k) container[12 + k] = static_cast<char>(file_crc >> (8 * k));
    dir.write("b", container);

    const CliResult result = dir.run({"-d", "b"});

    EXPECT_EQ(result.status, c.status) << result.err;
    if (c.status == 0) {
      EXPECT_EQ(dir.read("b.bin"), "abcabcabc");
    } else {
      EXPECT_NE(result.err.find("Assertion `budget field <= 511' failed."), std::string::npos)
          << result.err;
      EXPECT_FALSE(dir.exists("b.lz77") || dir.exists("b.json") || dir.exists("b.bin"));
    }
    for (const char* name : {"b.lz77", "b.json", "b.bin"}) fs::remove(dir.path() / name);
  }
}

}  // namespace
