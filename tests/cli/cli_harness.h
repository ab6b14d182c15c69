// Runs the built vrel command in a scratch folder and captures what it did:
// standard output, standard error, exit status and the files it left.
#pragma once

#include <filesystem>
#include <map>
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

// The byte string of a sequence of 16-bit little-endian tokens.
std::string tokens(std::initializer_list<unsigned> values);

}  // namespace vrel_test
