// File helpers shared by the benchmark programs: a whole file as a string
// (empty when it cannot be read, so benchmarks on absent files skip), and
// files of the sample corpus beside the project.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace vrel_bench {

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

inline std::string read_corpus(const std::string& name) {
  return read_file(std::string(VREL_CORPUS_DIR) + "/" + name);
}

// A file named in a benchmark's environment variable: its path, and its
// base name for the benchmark's label.
struct ListedFile {
  std::string path;
  std::string name;
};

// The files of a colon-separated list in the environment variable (none
// when it is unset); empty entries are skipped.
inline std::vector<ListedFile> listed_files(const char* variable) {
  std::vector<ListedFile> files;
  const char* value = std::getenv(variable);
  std::string_view list(value == nullptr ? "" : value);
  while (!list.empty()) {
    const size_t colon = std::min(list.find(':'), list.size());
    const std::string path(list.substr(0, colon));
    list.remove_prefix(std::min(colon + 1, list.size()));
    if (!path.empty()) files.push_back({path, path.substr(path.find_last_of('/') + 1)});
  }
  return files;
}

}  // namespace vrel_bench
