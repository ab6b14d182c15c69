// File helpers shared by the benchmark programs: a whole file as a string
// (empty when it cannot be read, so benchmarks on absent files skip), and
// files of the sample corpus beside the project.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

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

}  // namespace vrel_bench
