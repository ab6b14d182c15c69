// Shared helpers of the LZ77 tests: token streams as byte strings, generated
// inputs, corpus access and capture of standard output.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iostream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace lz77_test {

inline std::string token_bytes(const std::vector<uint16_t>& tokens) {
  std::string bytes;
  for (uint16_t t : tokens) {
    bytes += static_cast<char>(t & 0xFF);
    bytes += static_cast<char>(t >> 8);
  }
  return bytes;
}

inline std::vector<uint16_t> tokens_of(std::string_view bytes) {
  std::vector<uint16_t> tokens;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    tokens.push_back(static_cast<uint16_t>(static_cast<unsigned char>(bytes[i]) |
                                           static_cast<unsigned char>(bytes[i + 1]) << 8));
  }
  return tokens;
}

// Random bytes, each drawn uniformly from alphabet.
inline std::string random_text(size_t size, std::string_view alphabet, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
  std::string s(size, '\0');
  for (char& c : s) c = alphabet[pick(rng)];
  return s;
}

inline std::string random_bytes(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  std::string s(size, '\0');
  for (char& c : s) c = static_cast<char>(rng() & 0xFF);
  return s;
}

// Prose-like text: words from a small vocabulary with spaces and line feeds.
inline std::string word_text(size_t size, uint32_t seed) {
  static const char* const kWords[] = {"the",  "quick", "brown",  "fox",  "jumps", "over",
                                       "lazy", "dog",   "and",    "then", "runs",  "away",
                                       "from", "a",     "rabbit", "hole", "while", "singing"};
  std::mt19937 rng(seed);
  std::string s;
  while (s.size() < size) {
    s += kWords[rng() % std::size(kWords)];
    s += rng() % 11 == 0 ? '\n' : ' ';
  }
  s.resize(size);
  return s;
}

inline std::optional<std::string> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

inline std::string corpus_path(const std::string& name) {
  return std::string(VREL_CORPUS_DIR) + "/" + name;
}

// Collects what is written to std::cout while it lives.
class CoutCapture {
 public:
  CoutCapture() : saved_(std::cout.rdbuf(captured_.rdbuf())) {}
  ~CoutCapture() { std::cout.rdbuf(saved_); }
  std::string text() const { return captured_.str(); }

 private:
  std::ostringstream captured_;
  std::streambuf* saved_;
};

}  // namespace lz77_test
