// Shared pieces of the fuzz targets: which exceptions count as a clean
// rejection, a silenced standard output, and a hard stop for a broken
// property.
//
// A rejection is what the command turns into a message and a non-zero exit
// status: a failed check (vrel::CheckFailure), an error of the JSON library
// (a split value of the wrong type) or of a bounds-checked container
// (std::out_of_range). Anything else that escapes a target (std::bad_alloc,
// std::length_error, a sanitizer report, a signal) is a finding.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <string_view>

#include "common/check.h"

namespace vrel_fuzz {

// Runs f; true when it returned, false when it rejected its input cleanly.
template <typename F>
bool accepts(F&& f) {
  try {
    f();
    return true;
  } catch (const vrel::CheckFailure&) {
  } catch (const nlohmann::json::exception&) {
  } catch (const std::out_of_range&) {
  }
  return false;
}

// A property of the code under test does not hold: stop like a crash, so
// that libFuzzer keeps the input.
[[noreturn]] inline void broken(const std::string& what) {
  std::fprintf(stderr, "vrel fuzz: property broken: %s\n", what.c_str());
  std::abort();
}

// The decompressor prints a diagnostic for distances that reach before the
// data; arbitrary token streams trigger it all the time, so standard output
// is discarded.
class NullBuffer : public std::streambuf {
 protected:
  int overflow(int c) override { return traits_type::not_eof(c); }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

inline void silence_stdout() {
  static NullBuffer sink;
  std::cout.rdbuf(&sink);
}

// A heap copy of exactly s.size() bytes (no terminator, no spare capacity),
// so that a read one byte past the end is reported.
class ExactCopy {
 public:
  explicit ExactCopy(std::string_view s) : bytes_(new char[s.size()]), size_(s.size()) {
    std::copy(s.begin(), s.end(), bytes_.get());
  }
  std::string_view view() const { return {bytes_.get(), size_}; }

 private:
  std::unique_ptr<char[]> bytes_;
  size_t size_;
};

inline std::string_view view(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// 16-bit little-endian token at token index i.
inline unsigned token_at(std::string_view s, size_t i) {
  return static_cast<unsigned char>(s[2 * i]) | (static_cast<unsigned char>(s[2 * i + 1]) << 8);
}

inline uint32_t load32(std::string_view s, size_t at) {
  uint32_t v = 0;
  for (int k = 3; k >= 0; --k) v = (v << 8) | static_cast<unsigned char>(s[at + k]);
  return v;
}

inline void store32(std::string& s, size_t at, uint32_t v) {
  for (int k = 0; k < 4; ++k) s[at + k] = static_cast<char>((v >> (8 * k)) & 0xFF);
}

}  // namespace vrel_fuzz
