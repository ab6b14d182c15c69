// Faults from outside, through the real binary: files that cannot be read or
// written, a full disk, split files that are missing, malformed or hold
// lengths the format cannot take, and containers whose header claims more
// than they hold. Every failing run must name the file and the reason on
// standard error, exit with its documented status, leave no file under a
// final name and leave existing files of those names untouched.
//
// Exit statuses: 1 failed check or bad split value, 2 I/O error, 3 split file
// not valid JSON. Faults that need privileges (a read-only or full file
// system) use a small tmpfs mounted by the test when it runs as root and may
// mount, and skip visibly otherwise; permission bits are used when not root
// (root ignores them).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "cli/cli_harness.h"

namespace {

namespace fs = std::filesystem;
using vrel_test::CliResult;
using vrel_test::incompressible;
using vrel_test::ScratchDir;
using vrel_test::tree;

constexpr int kExitCheckFailed = 1;
constexpr int kExitIoError = 2;
constexpr int kExitSplitFile = 3;

// Content of files that already exist under an output name; a failed run
// must leave it as it is.
const std::string kPrevious = "previous content\n";

bool running_as_root() { return ::geteuid() == 0; }

// A tmpfs of `size` mounted on a new folder inside the scratch folder, taken
// down again before the scratch folder is removed.
class TmpfsMount {
 public:
  TmpfsMount(const fs::path& where, const std::string& size) : where_(where) {
    fs::create_directory(where_);
    const std::string options = "size=" + size + ",mode=0755";
    mounted_ = ::mount("tmpfs", where_.c_str(), "tmpfs", 0, options.c_str()) == 0;
    options_ = options;
  }
  ~TmpfsMount() {
    if (mounted_) ::umount2(where_.c_str(), MNT_DETACH);
  }
  TmpfsMount(const TmpfsMount&) = delete;
  TmpfsMount& operator=(const TmpfsMount&) = delete;
  bool mounted() const { return mounted_; }
  bool make_read_only() const {
    return ::mount(nullptr, where_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, options_.c_str()) == 0;
  }

 private:
  fs::path where_;
  std::string options_;
  bool mounted_ = false;
};

// Token stream of the given bytes as literals, closed by the end marker.
std::string literal_tokens(const std::string& bytes) {
  std::string s;
  for (unsigned char c : bytes) {
    s.push_back(static_cast<char>(c));
    s.push_back('\0');
  }
  return s + vrel_test::tokens({256, 4096});
}

// What one case prepares in the scratch folder and what it must observe.
struct FaultCase {
  std::string name;
  // Prepares the folder; returns a reason to skip, or nothing.
  std::function<std::optional<std::string>(const ScratchDir&,
                                           std::vector<std::unique_ptr<TmpfsMount>>&)>
      setup;
  std::vector<std::string> args;
  int status;
  // Each must appear on standard error: the file's name and the reason.
  std::vector<std::string> message;
  // Output names that exist before the run (with kPrevious) and must keep it.
  std::vector<std::string> existing_outputs;
};

std::ostream& operator<<(std::ostream& os, const FaultCase& c) { return os << c.name; }

using Mounts = std::vector<std::unique_ptr<TmpfsMount>>;

void write_existing(const ScratchDir& dir, const std::vector<std::string>& names) {
  for (const auto& name : names) dir.write(name, kPrevious);
}

// A tmpfs folder "m" (read-only after the input is in place, or nearly full).
std::optional<std::string> mount_folder(const ScratchDir& dir, Mounts& mounts,
                                        const std::string& size) {
  if (!running_as_root()) return std::nullopt;
  mounts.push_back(std::make_unique<TmpfsMount>(dir.path() / "m", size));
  if (!mounts.back()->mounted()) return "cannot mount a tmpfs here (no privilege)";
  return std::nullopt;
}

// Folder "m" holding `files`, in which no new file can be created.
auto read_only_folder(std::map<std::string, std::string> files, std::vector<std::string> existing) {
  return [files, existing](const ScratchDir& dir, Mounts& mounts) -> std::optional<std::string> {
    if (auto skip = mount_folder(dir, mounts, "1m")) return skip;
    if (!running_as_root()) fs::create_directory(dir.path() / "m");
    for (const auto& [name, content] : files) dir.write(name, content);
    write_existing(dir, existing);
    if (running_as_root()) {
      if (!mounts.back()->make_read_only()) return "cannot remount the tmpfs read-only";
    } else {
      fs::permissions(dir.path() / "m", fs::perms::owner_read | fs::perms::owner_exec);
    }
    return std::nullopt;
  };
}

// Folder "m" holding `files` on a file system with about 8 KiB left.
auto full_folder(std::map<std::string, std::string> files, std::vector<std::string> existing) {
  return [files, existing](const ScratchDir& dir, Mounts& mounts) -> std::optional<std::string> {
    if (!running_as_root()) return "a full file system needs root to mount a tmpfs";
    if (auto skip = mount_folder(dir, mounts, "256k")) return skip;
    for (const auto& [name, content] : files) dir.write(name, content);
    write_existing(dir, existing);
    struct statvfs info {};
    if (::statvfs((dir.path() / "m").c_str(), &info) != 0) return "statvfs failed";
    const uint64_t free_bytes = uint64_t{info.f_bavail} * info.f_frsize;
    constexpr uint64_t kLeft = 8192;
    if (free_bytes > kLeft) dir.write("m/filler", std::string(free_bytes - kLeft, 'f'));
    return std::nullopt;
  };
}

auto files(std::map<std::string, std::string> contents, std::vector<std::string> existing = {}) {
  return [contents, existing](const ScratchDir& dir, Mounts&) -> std::optional<std::string> {
    for (const auto& [name, content] : contents) dir.write(name, content);
    write_existing(dir, existing);
    return std::nullopt;
  };
}

const std::string kBig = incompressible(12000);
const std::string kBigTokens = literal_tokens(kBig);
const std::string kShortTokens = literal_tokens("abcdefgh");

// Split cases code the token file t with -f -c, so that only t.vrelz and
// t.json are written.
std::vector<std::string> split_run(const std::string& split_name) {
  return {"-f", "-s", split_name, "-c", "t"};
}
const std::vector<std::string> kSplitOutputs = {"t.vrelz", "t.json"};

auto split_file(const std::string& text) {
  return files({{"t", kShortTokens}, {"s.json", text}}, kSplitOutputs);
}

std::vector<FaultCase> fault_cases() {
  return {
      {"OutputFolderReadOnly",
       read_only_folder({{"m/a", "abcabcabc"}}, {"m/a.lz77"}),
       {"-c", "m/a"},
       kExitIoError,
       {"m/a.lz77", running_as_root() ? "Read-only file system" : "Permission denied"},
       {"m/a.lz77"}},
      {"OutputFolderReadOnlyDecompress",
       read_only_folder({{"m/t", kShortTokens}}, {"m/t.bin"}),
       {"-z", "-d", "m/t"},
       kExitIoError,
       {"m/t.bin", running_as_root() ? "Read-only file system" : "Permission denied"},
       {"m/t.bin"}},
      {"DiskFullTokenFile",
       full_folder({{"m/a", kBig}}, {"m/a.lz77"}),
       {"-c", "m/a"},
       kExitIoError,
       {"m/a.lz77", "No space left on device"},
       {"m/a.lz77"}},
      {"DiskFullContainer",
       full_folder({{"m/t", kBigTokens}}, {"m/t.vrelz", "m/t.json"}),
       {"-f", "-c", "m/t"},
       kExitIoError,
       {"m/t.vrelz", "No space left on device"},
       {"m/t.vrelz", "m/t.json"}},
      {"DiskFullRestoredFile",
       full_folder({{"m/t", kBigTokens}}, {"m/t.bin"}),
       {"-z", "-d", "m/t"},
       kExitIoError,
       {"m/t.bin", "No space left on device"},
       {"m/t.bin"}},
      {"InputIsDirectory",
       [](const ScratchDir& dir, Mounts&) -> std::optional<std::string> {
         fs::create_directory(dir.path() / "d");
         write_existing(dir, {"d.lz77"});
         return std::nullopt;
       },
       {"-c", "d"},
       kExitIoError,
       {"'d'", "Is a directory"},
       {"d.lz77"}},
      {"InputMissing",
       files({}),
       {"-c", "nothing"},
       kExitIoError,
       {"'nothing'", "No such file or directory"},
       {}},
      {"InputUnreadable",
       [](const ScratchDir& dir, Mounts&) -> std::optional<std::string> {
         if (running_as_root()) return "root reads files whatever their permission bits";
         dir.write("a", "abcabcabc");
         fs::permissions(dir.path() / "a", fs::perms::none);
         return std::nullopt;
       },
       {"-c", "a"},
       kExitIoError,
       {"'a'", "Permission denied"},
       {}},
      // A /proc file reports size 0 and then yields bytes: the size changes
      // between the look at the file and the read.
      {"InputChangesSizeWhileRead",
       [](const ScratchDir& dir, Mounts&) -> std::optional<std::string> {
         if (!fs::exists("/proc/self/status")) return "no /proc here";
         fs::create_symlink("/proc/self/status", dir.path() / "grows");
         write_existing(dir, {"grows.lz77"});
         return std::nullopt;
       },
       {"-c", "grows"},
       kExitIoError,
       {"'grows'", "changed size"},
       {"grows.lz77"}},
      {"OutputNameIsDirectory",
       [](const ScratchDir& dir, Mounts&) -> std::optional<std::string> {
         dir.write("t", kShortTokens);
         fs::create_directory(dir.path() / "t.bin");
         return std::nullopt;
       },
       {"-z", "-d", "t"},
       kExitIoError,
       {"'t.bin'"},
       {}},
      {"SplitFileMissing",
       files({{"t", kShortTokens}}, kSplitOutputs),
       split_run("none.json"),
       kExitIoError,
       {"'none.json'", "No such file or directory"},
       kSplitOutputs},
      {"SplitFileEmpty",
       split_file(""),
       split_run("s.json"),
       kExitSplitFile,
       {"'s.json'", "not valid JSON"},
       kSplitOutputs},
      {"SplitFileNotJson",
       split_file("[4096,"),
       split_run("s.json"),
       kExitSplitFile,
       {"'s.json'", "not valid JSON"},
       kSplitOutputs},
      {"SplitFileWithComment",
       split_file("[4096] // one block"),
       split_run("s.json"),
       kExitSplitFile,
       {"'s.json'", "not valid JSON"},
       kSplitOutputs},
      {"SplitFileDeeplyNestedUnclosed",
       split_file(std::string(100000, '[')),
       split_run("s.json"),
       kExitSplitFile,
       {"'s.json'", "not valid JSON"},
       kSplitOutputs},
      {"SplitFileDeeplyNested",
       split_file(std::string(100000, '[') + std::string(100000, ']')),
       split_run("s.json"),
       kExitCheckFailed,
       {"s.json", "type must be number, but is array"},
       kSplitOutputs},
      {"SplitLengthString",
       split_file("[\"4096\"]"),
       split_run("s.json"),
       kExitCheckFailed,
       {"s.json", "type must be number, but is string"},
       kSplitOutputs},
      {"SplitLengthNull",
       split_file("[null]"),
       split_run("s.json"),
       kExitCheckFailed,
       {"s.json", "type must be number, but is null"},
       kSplitOutputs},
      {"SplitLengthNegative",
       split_file("[-4096]"),
       split_run("s.json"),
       kExitCheckFailed,
       {"s.json", "length"},
       kSplitOutputs},
      // 2^32 + 4096 must not wrap around to a valid 4096.
      {"SplitLengthBeyond32Bits",
       split_file("[4294971392]"),
       split_run("s.json"),
       kExitCheckFailed,
       {"s.json", "length"},
       kSplitOutputs},
      // An output of the run under the split file's name, or a link to it,
      // would destroy the split file: refused before anything is written.
      {"SplitFileIsTheReport",
       files({{"t", kShortTokens}, {"t.json", "[4096]"}}, {"t.vrelz"}),
       split_run("t.json"),
       kExitIoError,
       {"report file 't.json' would replace the split file 't.json'; nothing written"},
       {"t.vrelz"}},
      {"SplitFileIsHardLinkOfTheOutput",
       [](const ScratchDir& dir, Mounts&) -> std::optional<std::string> {
         dir.write("t", kShortTokens);
         dir.write("s.json", "[4096]");
         fs::create_hard_link(dir.path() / "s.json", dir.path() / "t.vrelz");
         return std::nullopt;
       },
       split_run("s.json"),
       kExitIoError,
       {"output file 't.vrelz' would replace the split file 's.json'"},
       {}},
      {"SplitFileIsSymlinkToTheTokenFile",
       [](const ScratchDir& dir, Mounts&) -> std::optional<std::string> {
         dir.write("a", "abcabcabc");
         dir.write("a.lz77", "[4096]");
         fs::create_symlink("a.lz77", dir.path() / "s.json");
         return std::nullopt;
       },
       {"-s", "s.json", "-c", "a"},
       kExitIoError,
       {"lz77 file 'a.lz77' would replace the split file 's.json'"},
       {}},
      // A token file given alone must end with the end marker; one cut short
      // is not restored as a success.
      {"TokenFileWithoutEndMarker",
       files({{"t", vrel_test::tokens({'a', 'b', 'c', 259, 3})}}, {"t.bin"}),
       {"-z", "-d", "t"},
       kExitCheckFailed,
       {"Assertion `token stream ends with the end marker' failed."},
       {"t.bin"}},
      {"SplitLengthNotMultipleOfUnit",
       split_file("[5000]"),
       split_run("s.json"),
       kExitCheckFailed,
       {"s.json", "length % 4096 == 0"},
       kSplitOutputs},
  };
}

class Faults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(Faults, ClearMessageStatusAndNoFileTouched) {
  const FaultCase& c = GetParam();
  ScratchDir dir;
  Mounts mounts;  // destroyed before dir: unmounted before the folder goes
  if (auto skip = c.setup(dir, mounts)) GTEST_SKIP() << *skip;
  const std::vector<std::string> before = tree(dir);

  const CliResult result = dir.run(c.args);
  std::error_code ignored;  // a folder made read-only by permission bits
  fs::permissions(dir.path() / "m", fs::perms::owner_all, fs::perm_options::add, ignored);

  EXPECT_EQ(result.status, c.status) << result.err;
  for (const auto& part : c.message) {
    EXPECT_NE(result.err.find(part), std::string::npos)
        << "standard error lacks \"" << part << "\":\n"
        << result.err;
  }
  EXPECT_EQ(tree(dir), before) << "a file was added or removed";
  for (const auto& name : c.existing_outputs) {
    EXPECT_EQ(dir.read(name), kPrevious) << name << " was changed";
  }
}

INSTANTIATE_TEST_SUITE_P(Cli, Faults, ::testing::ValuesIn(fault_cases()),
                         [](const auto& info) { return info.param.name; });

// A fractional length is truncated toward zero: 8192.9 cuts after 8192 symbols.
TEST(SplitFile, FractionalLengthIsTruncated) {
  ScratchDir dir;
  dir.write("t", literal_tokens(incompressible(10000)));
  dir.write("s.json", "[8192.9]");
  const CliResult result = dir.run(split_run("s.json"));
  ASSERT_EQ(result.status, 0) << result.err;
  const auto report = nlohmann::json::parse(dir.read("t.json"));
  ASSERT_EQ(report.size(), 2u);
  EXPECT_EQ(report[0]["block_token"], 8192);
  EXPECT_EQ(report[1]["block_token"], 10000 - 8192 + 1);
}

// A value of the split file that cannot be a length stops the run only when
// a block starts with it: 10000 tokens fill two blocks of 4096 and end in
// the third, so a bad third value fails and a bad fourth is never taken.
TEST(SplitFile, ABadValueFailsOnlyWhenABlockTakesIt) {
  const struct {
    const char* split;
    int status;
    const char* first_line;  // of standard error, after its file and line for a check
  } cases[] = {
      {"[4096, 4096, 4096, \"x\"]", 0, ""},
      {"[4096, 4096, \"x\"]", kExitCheckFailed,
       "[json.exception.type_error.302] type must be number, but is string"},
      {"[4096, 4096, 4096, -1]", 0, ""},
      {"[4096, 4096, -1]", kExitCheckFailed,
       ": split_lz77: Assertion `length >= 0 && length <= 0xFFFFFFFF' failed."},
      {"{\"c\": 4096, \"b\": 4096, \"a\": 4096, \"d\": [4096]}", 0, ""},
      {"{\"c\": 5000, \"b\": 4096, \"a\": 4096}", kExitCheckFailed,
       ": split_lz77: Assertion `length % 4096 == 0 && length <= 512*4096 && length > 0' failed."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.split);
    ScratchDir dir;
    dir.write("t", literal_tokens(incompressible(10000)));
    dir.write("s.json", c.split);
    const CliResult result = dir.run(split_run("s.json"));
    ASSERT_EQ(result.status, c.status) << result.err;
    if (c.status == 0) {
      EXPECT_EQ(nlohmann::json::parse(dir.read("t.json")).size(), 3u);
      continue;
    }
    const std::string first_line = result.err.substr(0, result.err.find('\n'));
    EXPECT_TRUE(first_line.ends_with(c.first_line)) << result.err;
    EXPECT_NE(result.err.find("\nvrel: split file 's.json' holds an invalid block length"),
              std::string::npos)
        << result.err;
    EXPECT_FALSE(dir.exists("t.vrelz"));
    EXPECT_FALSE(dir.exists("t.json"));
  }
}

// Runs vrel in dir under an address-space limit (the harness's runner has
// none). Under AddressSanitizer, which reserves terabytes of shadow memory, the
// limit is left to the sanitizer's own allocation cap instead.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

CliResult run_limited(const ScratchDir& dir, const std::vector<std::string>& args,
                      uint64_t limit_bytes, const std::vector<std::string>& extra_env = {}) {
  vrel_test::ForkedRun how;
  how.env = std::vector<std::string>{
      "ASAN_OPTIONS=max_allocation_size_mb=" + std::to_string(limit_bytes >> 20) +
      ":allocator_may_return_null=1"};
  how.env->insert(how.env->end(), extra_env.begin(), extra_env.end());
  how.before_exec = [limit_bytes]() {
    if (!kAddressSanitizer) {
      const rlimit limit{limit_bytes, limit_bytes};
      ::setrlimit(RLIMIT_AS, &limit);
    }
  };
  return vrel_test::run_forked(dir, args, how);
}

constexpr uint64_t kMemoryLimit = uint64_t{512} << 20;

void store32(std::string& s, size_t at, uint32_t v) {
  for (int k = 0; k < 4; ++k) s[at + k] = static_cast<char>((v >> (8 * k)) & 0xFF);
}

uint32_t load32(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (int k = 3; k >= 0; --k) v = (v << 8) | static_cast<unsigned char>(s[at + k]);
  return v;
}

// CRC-32/MPEG-2, bit by bit: the plain oracle, independent of the codec's.
uint32_t crc32_mpeg2(std::string_view bytes) {
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char b : bytes) {
    crc ^= uint32_t{b} << 24;
    for (int k = 0; k < 8; ++k) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
  }
  return crc;
}

// Rewrites the file CRC over [16, total size) when that range lies in the
// file, so that a patched header field is what the decoder meets.
void refresh_file_crc(std::string& container) {
  const uint32_t total = load32(container, 8);
  if (total < 16 || total > container.size()) return;
  store32(container, 12, crc32_mpeg2(std::string_view(container).substr(16, total - 16)));
}

// A decompressing run may write its files at the same time, but a full file
// system fails it as the run writing them one after the other: with room
// for the token file and the report but not for the restored file, those
// two appear complete and the restored file fails; with no room for the
// token file, that one fails and nothing appears. The same on every thread
// count.
TEST(DiskFull, DecompressingFailsOnTheFileThatWouldNotFitAlone) {
  if (!running_as_root()) GTEST_SKIP() << "a full file system needs root to mount a tmpfs";
  ScratchDir dir;
  dir.write("x", vrel_test::text_like(size_t{6} << 20, 7));
  ASSERT_EQ(dir.run({"-c", "x"}).status, 0);
  ASSERT_EQ(dir.run({"-d", "x.vrelz"}).status, 0);
  const std::string container = dir.read("x.vrelz");
  const std::string tokens = dir.read("x.vrelz.lz77");
  const std::string report = dir.read("x.vrelz.json");
  const std::string restored = dir.read("x.vrelz.bin");
  ASSERT_LT(tokens.size() + report.size(), restored.size() / 2);
  const struct {
    std::string name;
    size_t room;  // bytes left free beside the container
    std::string err;
    bool token_file_and_report_appear;
  } cases[] = {
      {"room for the token file and the report",
       tokens.size() + report.size() + restored.size() / 2,
       "vrel: cannot write output file 'm/x.vrelz.bin': No space left on device\n", true},
      {"room for half the token file", tokens.size() / 2,
       "vrel: cannot write lz77 file 'm/x.vrelz.lz77': No space left on device\n", false},
  };
  for (const auto& c : cases) {
    for (const char* threads : {"1", "2", "4"}) {
      SCOPED_TRACE(c.name + ", VREL_THREADS=" + threads);
      Mounts mounts;
      ASSERT_FALSE(mount_folder(dir, mounts, "32m")) << "cannot mount a tmpfs here";
      dir.write("m/x.vrelz", container);
      struct statvfs info {};
      ASSERT_EQ(::statvfs((dir.path() / "m").c_str(), &info), 0);
      const uint64_t free_bytes = uint64_t{info.f_bavail} * info.f_frsize;
      ASSERT_GT(free_bytes, c.room);
      dir.write("m/filler", std::string(free_bytes - c.room, 'f'));
      ::setenv("VREL_THREADS", threads, 1);
      const CliResult result = dir.run({"-d", "m/x.vrelz"});
      ::unsetenv("VREL_THREADS");
      EXPECT_EQ(result.status, kExitIoError) << result.err;
      EXPECT_EQ(result.err, c.err);
      std::vector<std::string> expected = {"m/filler", "m/x.vrelz"};
      if (c.token_file_and_report_appear) {
        expected = {"m/filler", "m/x.vrelz", "m/x.vrelz.json", "m/x.vrelz.lz77"};
        EXPECT_TRUE(dir.read("m/x.vrelz.lz77") == tokens);
        EXPECT_TRUE(dir.read("m/x.vrelz.json") == report);
      }
      std::vector<std::string> in_mount;
      for (const std::string& name : tree(dir)) {
        if (name.rfind("m/", 0) == 0) in_mount.push_back(name);
      }
      EXPECT_EQ(in_mount, expected);
    }
  }
}

// The origin size in the file header lies outside the file CRC. A container
// that claims 4 GB of origin but holds a few bytes must fail at the origin
// size check, not by trying to hold 4 GB.
TEST(DecompressionBomb, ClaimedOriginSizeIsNotTrusted) {
  ScratchDir dir;
  dir.write("a", "abcabcabc and some more bytes to make a block");
  ASSERT_EQ(dir.run({"-c", "a"}).status, 0);
  std::string container = dir.read("a.vrelz");
  ASSERT_GE(container.size(), 16u);
  store32(container, 4, 0xFFFFFFFFu);
  dir.write("bomb", container);
  write_existing(dir, {"bomb.lz77", "bomb.json", "bomb.bin"});
  const std::vector<std::string> before = tree(dir);

  const CliResult result = run_limited(dir, {"-d", "bomb"}, kMemoryLimit);

  EXPECT_EQ(result.status, kExitCheckFailed) << result.err;
  EXPECT_NE(result.err.find("origin.size() == fhead[1]"), std::string::npos) << result.err;
  EXPECT_EQ(tree(dir), before);
  for (const char* name : {"bomb.lz77", "bomb.json", "bomb.bin"}) {
    EXPECT_EQ(dir.read(name), kPrevious) << name;
  }
}

// A small container may legitimately expand a thousandfold, so the decoder
// must not hold the uncompressed data to check them: a file whose blocks
// restore 150 MB while its header claims 1000 bytes fails at the origin size
// check within 128 MB of address space.
TEST(DecompressionBomb, ExpansionIsCheckedWithoutHoldingIt) {
  constexpr size_t kMatches = 600000;  // 258 bytes each at distance 1
  constexpr uint64_t kSmallLimit = uint64_t{128} << 20;
  std::string stream = vrel_test::tokens({'a'});
  const std::string match = vrel_test::tokens({511, 1});
  for (size_t i = 0; i < kMatches; ++i) stream += match;
  stream += vrel_test::tokens({256, 4096});
  ScratchDir dir;
  dir.write("t", stream);
  ASSERT_EQ(dir.run({"-f", "-c", "t"}).status, 0);
  std::string container = dir.read("t.vrelz");
  store32(container, 4, 1000);
  dir.write("bomb", container);

  const CliResult result = run_limited(dir, {"-d", "bomb"}, kSmallLimit);

  EXPECT_EQ(result.status, kExitCheckFailed) << result.err;
  EXPECT_NE(result.err.find("origin.size() == fhead[1]"), std::string::npos) << result.err;
  EXPECT_FALSE(dir.exists("bomb.lz77"));
  EXPECT_FALSE(dir.exists("bomb.bin"));
}

// Damage anywhere in a container is found: every byte of the file header
// and a spread of bytes through the blocks, each changed alone, and cuts at
// a spread of lengths. Each damaged file fails with a named check, and no
// token file, report or restored file appears.
TEST(DamagedContainer, EveryChangeOrCutIsReported) {
  ScratchDir dir;
  // Two blocks: 4096 symbols of incompressible bytes, then text with matches.
  std::string data = incompressible(5000);
  for (int i = 0; i < 300; ++i) data += "line " + std::to_string(i * 7 % 23) + " of the text\n";
  dir.write("a", data);
  dir.write("s.json", "[4096]");
  ASSERT_EQ(dir.run({"-s", "s.json", "-c", "a"}).status, 0);
  const std::string valid = dir.read("a.vrelz");
  ASSERT_GT(valid.size(), 16u + 736u);
  constexpr size_t kStride = 97;
  std::vector<std::pair<std::string, std::string>> damaged;  // description, bytes
  for (size_t at = 0; at < valid.size(); at += at < 16 ? 1 : kStride) {
    std::string bytes = valid;
    bytes[at] = static_cast<char>(bytes[at] ^ 0x5A);
    damaged.emplace_back("byte " + std::to_string(at) + " changed", bytes);
  }
  for (size_t length = 0; length < valid.size(); length += kStride) {
    damaged.emplace_back("cut to " + std::to_string(length) + " bytes", valid.substr(0, length));
  }
  for (const auto& [what, bytes] : damaged) {
    dir.write("d", bytes);
    const CliResult result = dir.run({"-d", "d"});
    EXPECT_EQ(result.status, kExitCheckFailed) << what << ": " << result.err;
    EXPECT_NE(result.err.find("Assertion `"), std::string::npos) << what << ": " << result.err;
    for (const char* name : {"d.lz77", "d.json", "d.bin"}) {
      EXPECT_FALSE(dir.exists(name)) << what << ": " << name;
    }
  }
}

// Starts vrel in dir with the given arguments, its standard output to
// /dev/null and its standard error to err_fd (/dev/null when -1); returns
// its process id.
pid_t start_vrel(const ScratchDir& dir, std::vector<std::string> words, int err_fd = -1) {
  words.insert(words.begin(), VREL_BINARY);
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(dir.path().c_str()) != 0) ::_exit(126);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(err_fd >= 0 ? err_fd : null, 2);
    ::execv(VREL_BINARY, argv.data());
    ::_exit(127);
  }
  return pid;
}

// Waits up to a minute for an entry of dir whose name starts with prefix.
bool wait_for_entry(const ScratchDir& dir, const std::string& prefix) {
  for (int waited = 0; waited < 60000; ++waited) {
    for (const auto& name : dir.entries()) {
      if (name.rfind(prefix, 0) == 0) return true;
    }
    ::usleep(1000);
  }
  return false;
}

// An interrupted run removes its temporary file and leaves no file under a
// final name, except those completed before the signal. The signal is sent
// a little after the temporary file of the output in question has appeared,
// while that output is being produced. (The instant between a temporary
// file's creation and its registration for cleanup is closed by the driver,
// which holds these signals back meanwhile; a test cannot aim at it.)
struct InterruptCase {
  std::string temp_prefix;         // the temporary file to wait for
  std::vector<std::string> final;  // complete files that may already exist
};

TEST(Interrupt, SignalRemovesTemporaryAndLeavesNoPartialFile) {
  const std::vector<InterruptCase> cases = {
      {".a.lz77.tmp-", {}},
      {".a.vrelz.tmp-", {"a.lz77"}},
  };
  const std::string input = incompressible(size_t{8} << 20);
  // One thread keeps each stage long enough to be interrupted inside it: on
  // many cores the coding stage of this input can end within the pause.
  ::setenv("VREL_THREADS", "1", 1);
  for (const InterruptCase& c : cases) {
    SCOPED_TRACE(c.temp_prefix);
    ScratchDir dir;
    dir.write("a", input);
    write_existing(dir, {"a.vrelz", "a.json"});
    const pid_t pid = start_vrel(dir, {"-c", "a"});
    const bool seen = wait_for_entry(dir, c.temp_prefix);
    constexpr useconds_t kPastCreation = 20000;
    if (seen) {
      ::usleep(kPastCreation);
      ::kill(pid, SIGINT);
    }
    int wait_status = 0;
    ::waitpid(pid, &wait_status, 0);
    if (!seen || (WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0)) {
      std::cout << "[ SKIPPED  ] " << c.temp_prefix << ": the run ended before the signal\n";
      continue;
    }
    EXPECT_TRUE(WIFSIGNALED(wait_status) && WTERMSIG(wait_status) == SIGINT);
    std::vector<std::string> expected{"a", "a.json", "a.vrelz"};
    expected.insert(expected.end(), c.final.begin(), c.final.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(dir.entries(), expected);
    EXPECT_EQ(dir.read("a.vrelz"), kPrevious);
    EXPECT_EQ(dir.read("a.json"), kPrevious);
  }
  ::unsetenv("VREL_THREADS");
}

// An input truncated by another process while it is being compressed (it is
// mapped, not copied) is an I/O error naming the file, like any failed read:
// status 2, no temporary and no output left behind.
TEST(ConcurrentChange, TruncatedInputIsAnIoErrorAndLeavesNothing) {
  ScratchDir dir;
  dir.write("a", incompressible(size_t{16} << 20));
  std::string a_path = (dir.path() / "a").string();
  int err_pipe[2];
  ASSERT_EQ(::pipe(err_pipe), 0);
  const pid_t pid = start_vrel(dir, {"-z", "-c", "a"}, err_pipe[1]);
  ::close(err_pipe[1]);
  // The token file's temporary: the input is mapped by then.
  const bool seen = wait_for_entry(dir, ".a.lz77.tmp-");
  if (seen) ::truncate(a_path.c_str(), 0);
  std::string err;
  char buffer[4096];
  for (ssize_t got; (got = ::read(err_pipe[0], buffer, sizeof buffer)) > 0;)
    err.append(buffer, got);
  ::close(err_pipe[0]);
  int wait_status = 0;
  ::waitpid(pid, &wait_status, 0);
  if (!seen || (WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0)) {
    GTEST_SKIP() << "the run ended before the input was truncated";
  }
  ASSERT_TRUE(WIFEXITED(wait_status)) << err;
  EXPECT_EQ(WEXITSTATUS(wait_status), kExitIoError) << err;
  EXPECT_EQ(err, "vrel: input file 'a' changed size while being read\n");
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"a"}));
}

// Inputs are held whole, so reading one must cost about its size, not a
// multiple of it: a 64 MB file that is not a container is read and rejected
// at the magic check within 112 MB of address space.
TEST(InputMemory, ReadingAFileCostsAboutItsSize) {
  if (kAddressSanitizer) GTEST_SKIP() << "address-space limits do not apply under AddressSanitizer";
  constexpr size_t kInput = size_t{64} << 20;
  constexpr uint64_t kLimit = uint64_t{112} << 20;
  ScratchDir dir;
  dir.write("big", std::string(kInput, 'x'));

  const CliResult result = run_limited(dir, {"-d", "big"}, kLimit);

  EXPECT_EQ(result.status, kExitCheckFailed) << result.err;
  EXPECT_EQ(result.err.find("out of memory"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("fhead[0]"), std::string::npos) << result.err;
}

// Block and total sizes near 4 GB in a tiny file: rejected before any block
// is decoded, without memory sized from them.
TEST(DecompressionBomb, HugeSizeFieldsInTinyFile) {
  ScratchDir dir;
  dir.write("a", "abcabcabc");
  ASSERT_EQ(dir.run({"-c", "a"}).status, 0);
  const std::string valid = dir.read("a.vrelz");
  ASSERT_GE(valid.size(), 16u + 744u);
  struct Patch {
    size_t at;
    uint32_t value;
  };
  const std::vector<std::vector<Patch>> patches = {
      {{8, 0xFFFFFFF0u}},           // total size far beyond the file
      {{16, 0xFFFFF000u}},          // payload length of the first block near 4 GB
      {{16, 0xFFFFFD1Fu}},          // block length chead[0] + 737 wraps to 0 in 32 bits
      {{0, 0xFFFF5256u}},           // 65535 blocks announced, one present
      {{0, 0xFFFF5256u}, {8, 16}},  // 65535 blocks announced, total size 16
  };
  for (size_t i = 0; i < patches.size(); ++i) {
    std::string container = valid;
    for (const Patch& p : patches[i]) store32(container, p.at, p.value);
    refresh_file_crc(container);
    const std::string name = "bomb" + std::to_string(i);
    dir.write(name, container);
    const CliResult result = run_limited(dir, {"-d", name}, kMemoryLimit);
    EXPECT_EQ(result.status, kExitCheckFailed) << "case " << i << ": " << result.err;
    EXPECT_EQ(result.err.find("out of memory"), std::string::npos) << "case " << i;
    EXPECT_FALSE(dir.exists(name + ".lz77")) << "case " << i;
    EXPECT_FALSE(dir.exists(name + ".bin")) << "case " << i;
  }
}

// The report grows with the block count (some 14 KB of text per block), but
// it is written record by record as the blocks are coded or decoded, and a
// short block's codes are not held until it is coded: 2048 blocks of 4096
// symbols (a 30 MB report) are coded and decoded within 64 MB of address
// space, on one thread (each thread reserves address space of its own).
size_t records(const std::string& report) {
  size_t count = 0;
  for (size_t at = 0; (at = report.find("\"block_index\": ", at)) != std::string::npos; ++at) {
    ++count;
  }
  return count;
}

// A token file "t" of `blocks` blocks of 4096 literals 'a' and the end
// marker, and the split file "s.json" that cuts it into those blocks.
void write_literal_blocks(const ScratchDir& dir, size_t blocks) {
  std::string stream(2 * blocks * 4096, '\0');  // the literal 'a', little-endian
  for (size_t i = 0; i < stream.size(); i += 2) stream[i] = 'a';
  dir.write("t", stream + vrel_test::tokens({256, 4096}));
  std::string split = "[4096";
  for (size_t i = 1; i < blocks; ++i) split += ",4096";
  dir.write("s.json", split + "]");
}

TEST(ReportMemory, ManyBlocksAreCodedAndDecodedInBoundedMemory) {
  if (kAddressSanitizer) GTEST_SKIP() << "address-space limits do not apply under AddressSanitizer";
  constexpr size_t kBlocks = 2048;
  constexpr uint64_t kLimit = uint64_t{64} << 20;
  ScratchDir dir;
  write_literal_blocks(dir, kBlocks);
  const std::vector<std::string> one_thread = {"VREL_THREADS=1"};

  const CliResult coded = run_limited(dir, {"-f", "-s", "s.json", "-c", "t"}, kLimit, one_thread);
  ASSERT_EQ(coded.status, 0) << coded.err;
  EXPECT_EQ(records(dir.read("t.json")), kBlocks + 1);  // the end marker's block last
  const CliResult decoded = run_limited(dir, {"-f", "-d", "t.vrelz"}, kLimit, one_thread);
  ASSERT_EQ(decoded.status, 0) << decoded.err;
  EXPECT_EQ(dir.read("t.vrelz.json").size(), dir.read("t.json").size());
  EXPECT_EQ(records(dir.read("t.vrelz.json")), kBlocks + 1);
  EXPECT_EQ(dir.read("t.vrelz.lz77"), dir.read("t"));
}

// Under an address-space limit that leaves room for few worker threads or
// none, a run asked for many goes on with the threads it can have: the same
// files, console lines and status as the run on one thread, in every mode.
TEST(ThreadLimit, ManyThreadsUnderAnAddressSpaceLimitRunAsOneThread) {
  if (kAddressSanitizer) GTEST_SKIP() << "address-space limits do not apply under AddressSanitizer";
  constexpr uint64_t kLimit = uint64_t{64} << 20;
  ScratchDir dir;
  std::string text;
  for (int i = 0; text.size() < (3u << 20); ++i)
    text += "line " + std::to_string(i * 7 % 1000) + "\n";
  dir.write("a", text);
  // A token file of 2048 blocks of literals, coded and decoded a batch of
  // blocks at a time.
  constexpr size_t kBlocks = 2048;
  write_literal_blocks(dir, kBlocks);
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> outputs;
  } cases[] = {
      {{"-c", "a"}, {"a.lz77", "a.json", "a.vrelz"}},
      {{"-d", "a.vrelz"}, {"a.vrelz.lz77", "a.vrelz.json", "a.vrelz.bin"}},
      {{"-9", "a"}, {"a.lz77", "a.json", "a.vrelz"}},
      {{"-f", "-s", "s.json", "-c", "t"}, {"t.json", "t.vrelz"}},
      {{"-f", "-d", "t.vrelz"}, {"t.vrelz.lz77", "t.vrelz.json"}},
  };
  for (const auto& c : cases) {
    const CliResult one = run_limited(dir, c.args, kLimit, {"VREL_THREADS=1"});
    ASSERT_EQ(one.status, 0) << one.err;
    std::vector<std::string> expected;
    for (const std::string& name : c.outputs) expected.push_back(dir.read(name));
    for (const char* threads : {"VREL_THREADS=2", "VREL_THREADS=16", "VREL_THREADS=256"}) {
      const CliResult many = run_limited(dir, c.args, kLimit, {threads});
      EXPECT_EQ(many.status, one.status) << threads << " " << c.args.back() << ": " << many.err;
      EXPECT_EQ(many.out, one.out) << threads;
      EXPECT_EQ(many.err, one.err) << threads;
      for (size_t k = 0; k < c.outputs.size(); ++k) {
        EXPECT_EQ(dir.read(c.outputs[k]), expected[k]) << threads << " " << c.outputs[k];
      }
    }
  }
}

}  // namespace
