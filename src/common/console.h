// Where the coding stages print on standard output.
//
// A few stages print text of their own on standard output: the LZ77
// decompressor's "Use uninit data" diagnostic and the table index's line
// before its code-length check fails. The command lets it reach standard
// output; an embedding caller collects it per call instead, so that calls on
// different threads neither mix their text nor write on the host's output.
#pragma once

#include <ostream>

namespace vrel {

// The calling thread's console: std::cout unless a ConsoleCapture is active.
std::ostream& console();

// Sends the calling thread's console to `to` while it lives.
class ConsoleCapture {
 public:
  explicit ConsoleCapture(std::ostream& to);
  ~ConsoleCapture();
  ConsoleCapture(const ConsoleCapture&) = delete;
  ConsoleCapture& operator=(const ConsoleCapture&) = delete;

 private:
  std::ostream* previous_;
};

}  // namespace vrel
