// Fixtures of the vrel-inspect tests: containers coded by the library (small
// blocks, so that a few kilobytes give several), planted changes with the
// CRCs that cover them brought up to date, and a runner of the commands on
// files in a scratch folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

namespace inspect_test {

struct RunResult {
  int status = -1;
  std::string out;
  std::string err;
};

class Folder {
 public:
  Folder();
  ~Folder();
  std::string put(const std::string& name, const std::string& bytes) const;
  // Runs vrel-inspect with the words (file names relative to the folder).
  RunResult run(std::vector<std::string> words) const;

 private:
  std::filesystem::path path_;
};

// Text-like data of about size bytes.
std::string sample_data(size_t size, uint32_t seed);
// The token stream of data.
std::string tokens_of(const std::string& data);
// The container of tokens cut into blocks of block_symbols symbols (a
// multiple of 4096), and its report.
std::string container_of(const std::string& tokens, size_t block_symbols,
                         std::string* report = nullptr);

// Block access in a container: offset of block i (walking the length words).
size_t block_offset(const std::string& file, size_t i);
uint32_t word(const std::string& bytes, size_t offset);
void set_word(std::string& bytes, size_t offset, uint32_t value);
// Recomputes the CRC-8 and payload CRC of the block at offset, and the file CRC.
void refresh_block(std::string& file, size_t offset);
void refresh_file(std::string& file);

std::string token_bytes(std::initializer_list<unsigned> values);

}  // namespace inspect_test
