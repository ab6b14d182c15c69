// Runs the built vrel command in a scratch folder and captures what it did:
// standard output, standard error, exit status and the files it left.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vrel_test {

struct CliResult {
  std::string out;
  std::string err;
  int status = -1;
};

class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  const std::filesystem::path& path() const { return path_; }
  void write(const std::string& name, const std::string& content) const;
  std::string read(const std::string& name) const;
  bool exists(const std::string& name) const;
  // Names of all entries, sorted (hidden temporary files included).
  std::vector<std::string> entries() const;
  // Runs vrel with the arguments (each passed as one word) inside the folder.
  CliResult run(const std::vector<std::string>& args) const;

 private:
  std::filesystem::path path_;
};

// How a forked run of vrel is set up in the child before it starts.
struct ForkedRun {
  // The descriptor to give as standard output; when empty (or it returns
  // -1), a file in the folder that the result captures.
  std::function<int()> stdout_fd;
  // Anything else the child changes first (limits, signal actions).
  std::function<void()> before_exec;
  // The whole environment of the run; the test's own when empty.
  std::optional<std::vector<std::string>> env;
};

// Runs vrel with the arguments inside the folder in a forked child set up
// as `how` says; standard error is always captured.
CliResult run_forked(const ScratchDir& dir, const std::vector<std::string>& args,
                     const ForkedRun& how);

// Entries of the folder and of all its subfolders, as sorted relative paths.
std::vector<std::string> tree(const ScratchDir& dir);

// Inputs: text of a few words in a seeded order, and seeded random bytes.
std::string text_like(size_t size, unsigned seed);
std::string random_bytes(size_t size, unsigned seed);

// Bytes without repeats of 3 or more, so that LZ77 finds no match.
std::string incompressible(size_t n);

// The byte string of a sequence of 16-bit little-endian tokens.
std::string tokens(std::initializer_list<unsigned> values);

}  // namespace vrel_test
