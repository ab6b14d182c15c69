// Runs the vrel command for the API tests and reads back what it wrote.
#include "api/modes.h"

#include <random>

#include "cli/cli_harness.h"

namespace vrel_test {

namespace {

// Runs the command once in a scratch folder and gathers its status, message, output files and
// console text into one Outputs record. facts() tells, per mode, which flags to pass and which
// files to read back; run_command builds the argument list from it and then removes the driver's
// own lines, so that the console text can be compared with an API's. The input builders at the end
// serve the case table.
struct ModeFacts {
  std::vector<std::string> flags;  // before the input option
  const char* input_option;
  bool writes_container, writes_tokens, writes_report, writes_data;
};

ModeFacts facts(Mode mode) {
  switch (mode) {
    case Mode::kCompress:
      return {{}, "-c", true, true, true, false};
    case Mode::kBest:
      return {{}, "-9", true, true, true, false};
    case Mode::kLz77Compress:
      return {{"-z"}, "-c", false, true, false, false};
    case Mode::kEncode:
      return {{"-f"}, "-c", true, false, true, false};
    case Mode::kBestEncode:
      return {{"-f"}, "-9", true, false, true, false};
    case Mode::kDecompress:
      return {{}, "-d", false, true, true, true};
    case Mode::kDecode:
      return {{"-f"}, "-d", false, true, true, false};
    case Mode::kLz77Decompress:
      return {{"-z"}, "-d", false, false, false, true};
  }
  return {};
}

// Removes only the first occurrence, so the same text printed again by a stage stays. A part that
// is not found is ignored.
void erase_once(std::string& text, const std::string& part) {
  const size_t at = text.find(part);
  if (at != std::string::npos) text.erase(at, part.size());
}

// Prints only the size, so a failed comparison does not dump whole binary files. An absent output
// shows as "none", an empty one as "0 bytes".
std::string quoted(const std::optional<std::string>& value) {
  if (!value) return "none";
  return std::to_string(value->size()) + " bytes";
}

}  // namespace

const char* mode_name(Mode mode) {
  switch (mode) {
    case Mode::kCompress:
      return "compress";
    case Mode::kBest:
      return "best";
    case Mode::kLz77Compress:
      return "lz77_compress";
    case Mode::kEncode:
      return "encode";
    case Mode::kBestEncode:
      return "best_encode";
    case Mode::kDecompress:
      return "decompress";
    case Mode::kDecode:
      return "decode";
    case Mode::kLz77Decompress:
      return "lz77_decompress";
  }
  return "?";
}

std::ostream& operator<<(std::ostream& out, const Outputs& o) {
  return out << "{status " << o.status << ", message '" << o.message << "', container "
             << quoted(o.container) << ", tokens " << quoted(o.tokens) << ", report "
             << quoted(o.report) << ", data " << quoted(o.data) << ", console '" << o.console
             << "'}";
}

Outputs run_command(Mode mode, const std::string& input, const std::vector<uint32_t>& split) {
  const ModeFacts f = facts(mode);
  // Decides the name in the "output file" line: in.bin here, in.vrelz otherwise.
  const bool decompressing = std::string(f.input_option) == "-d";
  // The folder is deleted on return, so every output is read into a string before that.
  ScratchDir dir;
  dir.write("in", input);
  std::vector<std::string> args = f.flags;
  std::string split_lines;
  if (!split.empty()) {
    std::string list;
    // Lengths 8192 and 4096 become "8192, 4096", then "[8192, 4096]" in the file.
    for (const uint32_t length : split) list += (list.empty() ? "" : ", ") + std::to_string(length);
    dir.write("split.json", "[" + list + "]");
    args.insert(args.end(), {"-s", "split.json"});
    split_lines = "split file: split.json\n";
  }
  // The input option and its file come last. kEncode with a split gives: -f -s split.json -c in.
  args.insert(args.end(), {f.input_option, "in"});
  const CliResult run = dir.run(args);

  Outputs outputs;
  outputs.status = run.status;
  if (run.status != 0) {
    // Keeps the first line without its newline; if there is no newline, find gives npos and the
    // whole text is kept. No file is read after a failure, so the outputs stay nullopt.
    outputs.message = run.err.substr(0, run.err.find('\n'));
    return outputs;
  }
  // A file that is missing reads as an empty string, so it shows up as a present output of 0
  // bytes.
  if (f.writes_container) outputs.container = dir.read("in.vrelz");
  if (f.writes_tokens) outputs.tokens = dir.read("in.lz77");
  if (f.writes_report) outputs.report = dir.read("in.json");
  if (f.writes_data) outputs.data = dir.read("in.bin");
  // The driver's own lines around what the stages print.
  std::string console = run.out;
  const char* mode_line = nullptr;
  switch (mode) {
    case Mode::kCompress:
      mode_line = "mode: Normal Compress\n";
      break;
    case Mode::kBest:
      mode_line = "mode: Best Compress\n";
      break;
    case Mode::kLz77Compress:
      mode_line = "mode: Normal Compress lz77 only\n";
      break;
    case Mode::kEncode:
      mode_line = "mode: Normal Compress huffman only\n";
      break;
    case Mode::kBestEncode:
      mode_line = "mode: Best Compress huffman only\n";
      break;
    case Mode::kDecompress:
      mode_line = "mode: Normal Decompress\n";
      break;
    case Mode::kDecode:
      mode_line = "mode: Normal Decompress huffman only\n";
      break;
    case Mode::kLz77Decompress:
      mode_line = "mode: Normal Decompress lz77 only\n";
      break;
  }
  // One list serves all modes, because erase_once skips lines that a mode does not print.
  // split_lines is empty when there is no split.
  for (const std::string& line :
       {std::string(mode_line), std::string("input file: in\n"), split_lines,
        std::string("lz77 file: in.lz77\n"),
        std::string("output file: in.") + (decompressing ? "bin" : "vrelz") + "\n"}) {
    if (!line.empty()) erase_once(console, line);
  }
  outputs.console = console;
  return outputs;
}

// The parts are 30000 bytes of text, 20000 random bytes and at least 30000 bytes of numbers, each
// number followed by a comma. The same seed gives the same input, and the random part uses seed +
// 1.
std::string mixed(unsigned seed) {
  std::mt19937 rng(seed);
  std::string numbers;
  while (numbers.size() < 30000) numbers += std::to_string(rng() % 1000000) + ",";
  return text_like(30000, seed) + random_bytes(20000, seed + 1) + numbers;
}

// For example {97, 600} gives the bytes 61 00 58 02 in hexadecimal.
std::string token_bytes(std::initializer_list<unsigned> values) { return tokens(values); }

}  // namespace vrel_test
