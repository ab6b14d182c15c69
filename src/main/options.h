// Command-line options of vrel and their rules.
//
// Options are read with getopt and the option string "zfs:9:c:d:h"; the first
// rule broken ends the process with its message and status 255 before any
// file is touched. When the run goes ahead, every ignored word (neither an
// option nor an option argument) has been named on standard error, one line
// "vrel: ignoring argument '<word>'" each.
#pragma once

#include <optional>
#include <string>

namespace vrel {

enum class Stages { kBoth, kLz77Only, kHuffmanOnly };

struct Settings {
  std::string input_name;       // empty: none given
  std::string split_file_name;  // empty: none given
  bool decompress = false;
  bool most_effort = false;
  Stages stages = Stages::kBoth;
};

// Outcome of parsing: either settings to run with, or an exit status
// (after -h, or after a command-line error whose message has been printed).
struct ParsedCommandLine {
  std::optional<Settings> settings;
  int exit_status = 0;
};

ParsedCommandLine parse_command_line(int argc, char** argv);

}  // namespace vrel
