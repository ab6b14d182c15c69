// The run's account on standard output is one of its outputs: a write that
// fails there (a closed pipe, a full device) is an I/O error like any other,
// never a silent loss of the account or of the decompressor's diagnostic.
#pragma once

namespace vrel {

// Sends std::cout straight to file descriptor 1 through a buffer that keeps
// the reason of the first failed write. Called once, first thing in main.
void attach_console();

// Writes out everything printed on standard output so far; throws IoError
// ("cannot write standard output: <reason>") when any of it could not be
// written.
void flush_console();

}  // namespace vrel
