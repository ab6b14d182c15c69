// Permissions of what a run writes: every output (token file, container,
// report, restored file) gets the permission bits of the input it derives
// from, reduced by the umask, whether it is created or replaces an older
// file with other bits. A private input never gives a readable output.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "cli/cli_harness.h"

namespace {

namespace fs = std::filesystem;
using vrel_test::ScratchDir;
using vrel_test::tokens;

// The umask for the runs started while it lives (the child inherits it).
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : previous_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(previous_); }
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t previous_;
};

std::string joined(const std::vector<std::string>& args) {
  std::string words;
  for (const std::string& arg : args) words += (words.empty() ? "" : " ") + arg;
  return words;
}

mode_t mode_of(const ScratchDir& dir, const std::string& name) {
  struct stat info {};
  if (::stat((dir.path() / name).c_str(), &info) != 0) return ~mode_t{0};
  return info.st_mode & 07777;
}

// The inputs each mode reads: plain bytes, a token file, a container.
void write_inputs(const ScratchDir& dir) {
  dir.write("a", "abcabcabcabc private text");
  dir.write("t", tokens({97, 98, 99, 259, 3, 256, 4096}));
  fs::copy_file(fs::path(VREL_FIXTURES_DIR) / "vrel_abcabcabc.vrelz", dir.path() / "v");
}

struct ModeRun {
  std::vector<std::string> args;
  std::string input;
  std::vector<std::string> outputs;
};

const ModeRun kModeRuns[] = {
    {{"-c", "a"}, "a", {"a.lz77", "a.vrelz", "a.json"}},
    {{"-9", "a"}, "a", {"a.lz77", "a.vrelz", "a.json"}},
    {{"-z", "-c", "a"}, "a", {"a.lz77"}},
    {{"-f", "-c", "t"}, "t", {"t.vrelz", "t.json"}},
    {{"-z", "-d", "t"}, "t", {"t.bin"}},
    {{"-d", "v"}, "v", {"v.lz77", "v.json", "v.bin"}},
    {{"-f", "-d", "v"}, "v", {"v.lz77", "v.json"}},
};

struct PermissionCase {
  mode_t input_mode;
  mode_t umask;
  mode_t expected;
};

void PrintTo(const PermissionCase& c, std::ostream* os) {
  *os << std::oct << "input 0" << c.input_mode << ", umask 0" << c.umask;
}

class OutputPermissions : public ::testing::TestWithParam<PermissionCase> {};

TEST_P(OutputPermissions, EveryOutputOfEveryModeTakesTheInputsBits) {
  const PermissionCase& c = GetParam();
  const ScopedUmask mask(c.umask);
  for (const ModeRun& run : kModeRuns) {
    ScratchDir dir;
    write_inputs(dir);
    fs::permissions(dir.path() / run.input, static_cast<fs::perms>(c.input_mode));
    // First run: every output is new. Second run: each replaces a file of
    // the same name whose bits are wider than the input's.
    for (int pass = 0; pass < 2; ++pass) {
      const auto result = dir.run(run.args);
      ASSERT_EQ(result.status, 0) << joined(run.args) << ": " << result.err;
      for (const std::string& name : run.outputs) {
        EXPECT_EQ(mode_of(dir, name), c.expected)
            << std::oct << name << " after vrel " << joined(run.args) << ", pass " << pass;
        fs::permissions(dir.path() / name, fs::perms::all);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cli, OutputPermissions,
    ::testing::Values(PermissionCase{0600, 022, 0600}, PermissionCase{0640, 022, 0640},
                      PermissionCase{0644, 077, 0600}, PermissionCase{0666, 027, 0640},
                      PermissionCase{0755, 022, 0755}, PermissionCase{0400, 022, 0400}));

// Set-user-ID, set-group-ID and sticky bits of the input are not passed on.
TEST(OutputPermissions, SpecialBitsAreNotInherited) {
  const ScopedUmask mask(022);
  ScratchDir dir;
  write_inputs(dir);
  fs::permissions(dir.path() / "a", static_cast<fs::perms>(06755));
  const auto result = dir.run({"-z", "-c", "a"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(mode_of(dir, "a.lz77"), mode_t{0755});
}

}  // namespace
