// `vectors run`: another implementation against a vector set.
//
// Each command runs through the shell (/bin/sh -c) in a scratch folder,
// with {in} and {out} replaced by absolute paths (quoted for the shell) and,
// for the encoder, {args} by the vector's options (a split file by its
// absolute path). The decoder restores every valid vector's container and
// every encoder vector's expected container; its output must equal the
// expected data byte for byte. On every invalid vector it must fail: exit
// with a status other than 0 and leave no output. The encoder compresses
// every encoder vector's input; its output must equal the expected
// container (vectors with options other than -c are skipped when the
// command has no {args}). One line per vector, then the totals; status 1 if
// any vector failed.
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "inspect/commands.h"
#include "inspect/input.h"
#include "inspect/inspect.h"
#include "inspect/vectors/vectors_command.h"
#include "vrel/byte_order.h"

namespace vrel::inspect::vectors {

namespace {

namespace fs = std::filesystem;

// Runs a decoder, and an encoder if one is given, over the vectors of a manifest and compares what
// they leave with the expected files. run_command fills in the command templates with replaced and
// shell_quoted, run_one executes them in one scratch folder, and Table prints the results. The
// files "out" and "console" in that folder are reused, so an outcome has to be judged and
// explained before the next run. A failing vector is counted and the loop goes on, while Trouble
// ends the whole command.
std::string shell_quoted(const std::string& word) {
  std::string out = "'";
  for (char c : word) {
    if (c == '\'') {
      // No escape works between single quotes, so the quoted part is closed, an escaped quote
      // added and a new part opened: it's becomes 'it'\''s'.
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

std::string replaced(std::string command, const std::string& key, const std::string& value) {
  // The search resumes behind the inserted value, so a value that contains the key is not expanded
  // again and the loop ends.
  for (size_t at = command.find(key); at != std::string::npos;
       at = command.find(key, at + value.size())) {
    command.replace(at, key.size(), value);
  }
  return command;
}

// Nothing means the file could not be opened; an empty string means it has no bytes. Callers rely
// on the difference.
std::optional<std::string> read_file(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return std::move(bytes).str();
}

struct Outcome {
  // The exit status, 128 plus the signal number, or -1 if the shell could not be started.
  int status = 0;
  std::optional<std::string> output;
};

Outcome run_one(const fs::path& scratch, const std::string& command) {
  const fs::path out_path = scratch / "out";
  // Without this, a command that writes nothing would be judged by the output of the run before
  // it.
  fs::remove(out_path);
  // The braces make the redirections cover the whole command, even one like "a; b". The newline
  // ends it, so it needs no final semicolon and a trailing shell comment cannot swallow the brace.
  // Input from /dev/null keeps a command from waiting on the terminal.
  const std::string line = "cd " + shell_quoted(scratch.string()) + " && { " + command +
                           "\n} </dev/null >" + shell_quoted((scratch / "console").string()) +
                           " 2>&1";
  const int raw = std::system(line.c_str());
  Outcome o;
  // std::system returns a wait status, which has to be unpacked: exit 3 gives 3, a shell killed by
  // signal 9 gives 137.
  o.status = raw == -1 ? -1 : WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  o.output = read_file(out_path);
  return o;
}

// The item of the token stream that writes uncompressed byte `offset`.
uint64_t token_of_offset(const std::string& tokens, uint64_t offset) {
  const auto* p = bytes_of(tokens.data());
  uint64_t produced = 0;
  for (size_t i = 0; i + 1 < tokens.size(); i += 2) {
    const uint16_t token = load_le16(p + i);
    // Length tokens start at 256 for 3 bytes, so 511 stands for 258.
    const uint64_t length = token < 256 ? 1 : token - 253;
    // With the items 97, 98, 256 and a distance, offset 4 passes two literals (produced is 2),
    // then 2 + 3 > 4 returns item 2, the length token.
    if (produced + length > offset) return i / 2;
    produced += length;
    // The distance after a length token is an item of its own: it writes nothing but counts in the
    // index.
    if (token >= 256) i += 2;
  }
  // The offset lies behind everything the items write; the result is one past the last item.
  return tokens.size() / 2;
}

// Where the restored data differ, with the items of the expected token
// stream that write that byte.
void explain_data(std::ostream& out, const std::string& expected, const std::string& got,
                  const fs::path& tokens_path) {
  // If one string is a prefix of the other, this stops at the shorter one's size, which is then
  // reported as the first difference.
  size_t at = 0;
  while (at < expected.size() && at < got.size() && expected[at] == got[at]) ++at;
  out << "    restored " << got.size() << " bytes, expected " << expected.size()
      << "; first difference at byte " << at << "\n";
  const std::optional<std::string> tokens = read_file(tokens_path);
  // The listing is an extra; the failure has already been counted and reported.
  if (!tokens) return;
  std::ostringstream listing, ignored;
  const uint64_t token = token_of_offset(*tokens, at);
  // The listing starts two items early for context. The index is unsigned, so small values start
  // at 0 instead of wrapping: 7 gives 5, 1 gives 0.
  tokens_command(tokens_path.string(), Kind::kTokens, token > 2 ? token - 2 : 0, 3, listing,
                 ignored);
  std::istringstream lines(listing.str());
  for (std::string l; std::getline(lines, l);) out << "    expected " << l << "\n";
}

void indent(std::ostream& out, const std::string& text) {
  std::istringstream lines(text);
  for (std::string l; std::getline(lines, l);) out << "    " << l << "\n";
}

// line only prints. The caller raises the matching counter itself, and the totals and exit status
// come from the counters alone.
struct Table {
  std::ostream& out;
  size_t passed = 0, failed = 0, skipped = 0;
  void line(const char* result, const std::string& side, const nlohmann::json& v,
            const std::string& detail = "") {
    out << result << "  " << side << "  " << v["family"].get<std::string>() << "  "
        << v["name"].get<std::string>();
    if (!detail.empty()) out << ": " << detail;
    out << "\n";
  }
};

}  // namespace

int run_command(const std::string& outdir, const std::string& decoder,
                const std::optional<std::string>& encoder, std::ostream& out, std::ostream& err) {
  // Commands run after a cd into the scratch folder, where a relative path would lead elsewhere.
  const fs::path root = fs::absolute(outdir);
  const std::optional<std::string> text = read_file(root / "manifest.json");
  if (!text) throw Trouble("cannot read '" + (root / "manifest.json").string() + "'");
  nlohmann::json manifest;
  try {
    manifest = nlohmann::json::parse(*text);
  } catch (const nlohmann::json::exception&) {
    throw Trouble("'" + (root / "manifest.json").string() + "' is not valid JSON");
  }
  // mkdtemp writes the chosen name over the X's, so this must be a writable array.
  char scratch_name[] = "/tmp/vrel-vectors-XXXXXX";
  const char* made = mkdtemp(scratch_name);
  if (made == nullptr) throw Trouble("cannot create a scratch folder");
  const fs::path scratch(made);
  Table table{out};
  const auto path_of = [&root](const nlohmann::json& relative) {
    return root / relative.get<std::string>();
  };
  for (const nlohmann::json& v : manifest["vectors"]) {
    const std::string family = v["family"];
    // The decoder.
    fs::path container, expected_data, tokens;
    if (family == "encoder") {
      container = path_of(v["expected"]["container"]);
      expected_data = path_of(v["expected"].contains("data") ? v["expected"]["data"] : v["input"]);
      tokens = path_of(v["expected"]["tokens"]);
    } else {
      container = path_of(v["input"]);
      if (family == "valid") {
        expected_data = path_of(v["expected"]["data"]);
        tokens = path_of(v["expected"]["tokens"]);
      }
    }
    std::string command = replaced(decoder, "{in}", shell_quoted(container.string()));
    command = replaced(command, "{out}", shell_quoted((scratch / "out").string()));
    const Outcome o = run_one(scratch, command);
    if (family == "invalid") {
      const std::string check = v["check"];
      if (o.status == 0) {
        ++table.failed;
        table.line("FAIL", "decoder", v, "accepted (status 0); the check: " + check);
      } else if (o.output && !o.output->empty()) {
        ++table.failed;
        table.line("FAIL", "decoder", v,
                   "status " + std::to_string(o.status) + " but left " +
                       std::to_string(o.output->size()) + " bytes of output; the check: " + check);
      } else {
        ++table.passed;
        table.line("pass", "decoder", v, "refused (status " + std::to_string(o.status) + ")");
      }
    } else {
      const std::optional<std::string> expected = read_file(expected_data);
      // A missing expected file is a fault of the set, not of the decoder, so it is not counted as
      // a failure.
      if (!expected) throw Trouble("cannot read '" + expected_data.string() + "'");
      if (o.status != 0) {
        ++table.failed;
        table.line("FAIL", "decoder", v, "status " + std::to_string(o.status));
        if (const auto console = read_file(scratch / "console")) indent(out, *console);
      } else if (!o.output) {
        // Empty data still needs an output file: one of zero bytes passes, none at all fails.
        ++table.failed;
        table.line("FAIL", "decoder", v, "no output");
      } else if (*o.output != *expected) {
        ++table.failed;
        table.line("FAIL", "decoder", v, "restored data differ");
        explain_data(out, *expected, *o.output, tokens);
      } else {
        ++table.passed;
        table.line("pass", "decoder", v);
      }
    }
    // Only encoder vectors record options and an expected container.
    if (!encoder || family != "encoder") continue;
    // The encoder.
    std::string args;
    bool plain = true;
    for (const nlohmann::json& arg : v["args"]) {
      std::string word = arg;
      if (word != "-c") plain = false;
      // A slash marks a path relative to the set, such as split/split-array.json; options such as
      // -9 pass unchanged.
      if (word.find('/') != std::string::npos) word = (root / word).string();
      if (!args.empty()) args += ' ';
      args += shell_quoted(word);
    }
    if (encoder->find("{args}") == std::string::npos && !plain) {
      ++table.skipped;
      table.line("skip", "encoder", v, "needs {args}");
      continue;
    }
    std::string enc = replaced(*encoder, "{in}", shell_quoted(path_of(v["input"]).string()));
    enc = replaced(enc, "{out}", shell_quoted((scratch / "out").string()));
    // The words in args are quoted one by one, so the list goes in as it is; quoting it again
    // would make it a single argument.
    enc = replaced(enc, "{args}", args);
    const Outcome e = run_one(scratch, enc);
    const fs::path expected_container = path_of(v["expected"]["container"]);
    const std::optional<std::string> expected = read_file(expected_container);
    if (!expected) throw Trouble("cannot read '" + expected_container.string() + "'");
    if (e.status != 0 || !e.output) {
      ++table.failed;
      table.line("FAIL", "encoder", v,
                 e.status != 0 ? "status " + std::to_string(e.status) : "no output");
    } else if (*e.output != *expected) {
      ++table.failed;
      table.line("FAIL", "encoder", v, "container differs");
      std::ostringstream explanation, ignored;
      // Reads the output from disk, so it has to come before the next run_one removes it.
      diff_command(expected_container.string(), (scratch / "out").string(), Kind::kContainer, false,
                   explanation, ignored);
      indent(out, explanation.str());
    } else {
      ++table.passed;
      table.line("pass", "encoder", v);
    }
  }
  std::error_code ec;
  fs::remove_all(scratch, ec);
  // With an encoder command, an encoder vector counts as two runs, one for each side.
  out << table.passed + table.failed + table.skipped << " runs: " << table.passed << " passed, "
      << table.failed << " failed";
  if (table.skipped) out << ", " << table.skipped << " skipped";
  out << "\n";
  (void)err;
  // Skipped runs do not affect the status.
  return table.failed == 0 ? kExitSame : kExitFound;
}

}  // namespace vrel::inspect::vectors
