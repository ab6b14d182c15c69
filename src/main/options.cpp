// Option parsing: getopt("zfs:9:c:d:h"), the help text and the five
// command-line errors. A name counts as given only when it is non-empty.
// Words that are neither options nor option arguments are ignored, but a run
// names each of them on standard error first (getopt has moved them, in their
// order, behind the options).
#include "main/options.h"

#include <unistd.h>

#include <iostream>

#include "common/exit_status.h"
#include "common/failures.h"

namespace vrel {

namespace {

constexpr const char* kOptionString = "zfs:9:c:d:h";

constexpr const char* kHelpLines[] = {
    "Usage: vrel <options>",
    "  -z : lz77 mode, only run lz77 compressing or decompressing.",
    "  -f : huffman mode, only run huffman coding or decoding.",
    "  -s <splitfile> : set block split length array in json format file for huffman coding.",
    "  -c <filename> : compress or code file.",
    "  -9 <filename> : compress file with most effort, ignore -s, conflict with -z",
    "  -d <filename> : decompress or decode file.",
    "  -h : Command line options.",
};

ParsedCommandLine usage_error(Failure id) {
  std::cerr << failure_text(id) << std::endl;
  return {std::nullopt, kExitUsage};
}

}  // namespace

ParsedCommandLine parse_command_line(int argc, char** argv) {
  Settings settings;
  optind = 1;
  int option;
  while ((option = getopt(argc, argv, kOptionString)) != -1) {
    const std::string argument = optarg != nullptr ? optarg : "";
    switch (option) {
      case 'c':
      case 'd':
        if (!settings.input_name.empty()) return usage_error(Failure::kRepeatInput);
        settings.input_name = argument;
        settings.decompress = option == 'd';
        settings.most_effort = false;
        break;
      case '9':
        if (!settings.input_name.empty()) return usage_error(Failure::kRepeatInput);
        if (settings.stages == Stages::kLz77Only) {
          return usage_error(Failure::kBestEffortLz77Only);
        }
        settings.input_name = argument;
        settings.decompress = false;
        settings.most_effort = true;
        break;
      case 's':
        if (!settings.split_file_name.empty()) return usage_error(Failure::kRepeatSplitFile);
        settings.split_file_name = argument;
        break;
      case 'z':
        if (settings.most_effort) return usage_error(Failure::kBestEffortLz77Only);
        settings.stages = Stages::kLz77Only;
        break;
      case 'f':
        settings.stages = Stages::kHuffmanOnly;
        break;
      case 'h':
        for (const char* line : kHelpLines) std::cout << line << '\n';
        std::cout.flush();
        return {std::nullopt, kExitOk};
      default:
        return usage_error(Failure::kWrongOption);
    }
  }
  if (settings.input_name.empty()) return usage_error(Failure::kNoInput);
  for (int i = optind; i < argc; ++i) {
    std::cerr << "vrel: ignoring argument '" << argv[i] << "'\n";
  }
  return {settings, kExitOk};
}

}  // namespace vrel
