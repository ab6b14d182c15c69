// The per-thread console of the coding stages (see console.h).
#include "common/console.h"

#include <iostream>

namespace vrel {

namespace {
thread_local std::ostream* current_console = nullptr;
}  // namespace

std::ostream& console() { return current_console != nullptr ? *current_console : std::cout; }

ConsoleCapture::ConsoleCapture(std::ostream& to) : previous_(current_console) {
  current_console = &to;
}

ConsoleCapture::~ConsoleCapture() { current_console = previous_; }

}  // namespace vrel
