// The modes of the vrel command, run two ways for the API tests: by the
// command itself (the files it writes, its exit status, its message) and
// through an API. Both give the same record so that a test compares them
// whole.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "cli/cli_harness.h"

namespace vrel_test {

enum class Mode {
  kCompress,        // -c
  kBest,            // -9
  kLz77Compress,    // -z -c
  kEncode,          // -f -c
  kBestEncode,      // -9 -f
  kDecompress,      // -d
  kDecode,          // -f -d
  kLz77Decompress,  // -z -d
};

const char* mode_name(Mode mode);

// What one run produced. status is the command's exit status, or the API's
// return code (the same number for the same failure); message is the
// command's first line on standard error, or the API's error text.
struct Outputs {
  int status = 0;
  std::string message;
  std::optional<std::string> container;
  std::optional<std::string> tokens;
  std::optional<std::string> report;
  std::optional<std::string> data;
  std::string console;  // the stages' standard output, without the driver's lines

  bool operator==(const Outputs&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Outputs& outputs);

// Runs the command on `input` in a scratch folder (with a split file holding
// `split` when it is not empty).
Outputs run_command(Mode mode, const std::string& input, const std::vector<uint32_t>& split);

// Inputs for the cases (text_like and random_bytes come from the harness).
// Text, then random bytes, then decimal numbers: an input whose most-effort
// split differs from the normal one.
std::string mixed(unsigned seed);
// The byte string of 16-bit little-endian tokens.
std::string token_bytes(std::initializer_list<unsigned> values);

}  // namespace vrel_test
