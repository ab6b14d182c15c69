// What a run was doing when a check on a file's data failed.
//
// After the failed check's own message (which stays first and unchanged) the
// driver prints one line that says which file's data failed, where, in words,
// and which outputs the run had announced on standard output but did not
// write, for example (each a single line):
//     vrel: in 'a.vrelz': block 2 at byte 81424: payload CRC does not match;
//       'a.vrelz.lz77' was not written
//     vrel: in 't.lz77': token 17 at uncompressed offset 40: length token
//       without a distance (decompressor); 't.lz77.bin' was not written
// and then a line that points to the tool which reports every check of that
// file, not only the first that failed:
//     vrel: 'vrel-inspect info a.vrelz' lists every check
// The place is what the codec knew on the way out of the failure (see
// common/failure_place.h); the words are the failure's description.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "common/check.h"

namespace vrel {

class FailureContext {
 public:
  // The file whose data the following steps read and check.
  void reading(std::string name) { data_file_ = std::move(name); }
  // An output named on standard output, and the moment it is in place.
  void announced(std::string name) { unwritten_.push_back(std::move(name)); }
  void written(const std::string& name);

  // The line that follows the failure's message, without a newline; empty
  // when no file's data was being read.
  std::string line(const CheckFailure& failure) const;
  // The line after it: "vrel: 'vrel-inspect info FILE' lists every check";
  // empty when no file's data was being read.
  std::string inspect_line() const;

 private:
  std::string data_file_;
  std::vector<std::string> unwritten_;
};

// The place of a failure in words: "file header", "block I at byte B",
// "byte B", "token N at uncompressed offset M", joined by ", "; empty when
// nothing is known.
std::string place_in_words(const FailurePlace& place);

// A failed check on a file's data, with its message and the context line.
class DataCheckFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace vrel
