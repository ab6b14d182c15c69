// The command line of vrel-inspect:
//   vrel-inspect info FILE [--json] [--kind container|tokens|report]
//   vrel-inspect tokens FILE [--from N] [--count K] [--kind container|tokens]
//   vrel-inspect codes CONTAINER --block I
//   vrel-inspect diff A B [--all] [--kind container|tokens|report]
//   vrel-inspect vectors make OUTDIR [--seed S] [--scale small|full]
//   vrel-inspect vectors run OUTDIR --decoder 'CMD {in} {out}' [--encoder 'CMD {in} {out}']
// A usage error prints one line and the usage on standard error (status 2);
// a file that cannot be read prints one line naming it (status 2).
#include <charconv>

#include "inspect/commands.h"
#include "inspect/inspect.h"
#include "inspect/vectors/vectors_command.h"

namespace vrel::inspect {

namespace {

constexpr const char* kUsage =
    "usage: vrel-inspect info FILE [--json] [--kind container|tokens|report]\n"
    "       vrel-inspect tokens FILE [--from N] [--count K] [--kind container|tokens]\n"
    "       vrel-inspect codes CONTAINER --block I\n"
    "       vrel-inspect diff A B [--all] [--kind container|tokens|report]\n"
    "       vrel-inspect vectors make OUTDIR [--seed S] [--scale small|full]\n"
    "       vrel-inspect vectors run OUTDIR --decoder 'CMD {in} {out}' [--encoder 'CMD {in} "
    "{out}']\n";

// Carries a message from the parsing helpers to run, which appends the usage text. It does not
// derive from std::exception, so the handler in run is what keeps it from escaping main.
struct UsageError {
  std::string message;
};

// Accepts decimal digits only, and the whole word must be used up: from_chars skips no blanks and
// takes no sign for an unsigned value, so '-1' and ' 5' fail at once, '12x' stops with ptr short
// of end, and a number too large for 64 bits sets ec.
uint64_t parse_number(const std::string& option, const std::string& word) {
  uint64_t value = 0;
  const char* end = word.data() + word.size();
  const auto [ptr, ec] = std::from_chars(word.data(), end, value);
  if (word.empty() || ec != std::errc() || ptr != end) {
    throw UsageError{option + " needs a number, not '" + word + "'"};
  }
  return value;
}

// The options and files of one command line. An unset count means no limit, which differs from a
// count of 0.
struct Parsed {
  std::vector<std::string> files;
  std::optional<Kind> kind;
  bool json = false;
  bool all = false;
  uint64_t from = 0;
  std::optional<uint64_t> count;
  std::optional<uint64_t> block;
};

// Walks the words after the command name, options and files in any order; when an option is
// repeated the last value stands. Options tied to one command are matched together with its name,
// so --json after diff ends in the unknown option branch.
Parsed parse(const std::string& command, const std::vector<std::string>& args) {
  Parsed p;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& word = args[i];
    // Takes the next word as the option's value and moves i onto it, so the loop does not see it
    // again. word still refers to the option, which keeps the error messages right, and a value
    // may itself begin with '-'.
    const auto value = [&]() -> const std::string& {
      if (i + 1 >= args.size()) throw UsageError{word + " needs a value"};
      return args[++i];
    };
    if (word == "--kind") {
      p.kind = parse_kind(value());
      // value() has moved i, so args[i] is now the rejected kind and not --kind.
      if (!p.kind) throw UsageError{"unknown kind '" + args[i] + "'"};
    } else if (word == "--json" && command == "info") {
      p.json = true;
    } else if (word == "--all" && command == "diff") {
      p.all = true;
    } else if (word == "--from" && command == "tokens") {
      p.from = parse_number(word, value());
    } else if (word == "--count" && command == "tokens") {
      p.count = parse_number(word, value());
    } else if (word == "--block" && command == "codes") {
      p.block = parse_number(word, value());
    } else if (word.size() > 1 && word[0] == '-') {
      throw UsageError{"unknown option '" + word + "' for " + command};
    } else {
      // A lone '-' gets here too and counts as a file name.
      p.files.push_back(word);
    }
  }
  // run indexes files[0], and files[1] for diff, without looking; this exact count makes that
  // valid.
  const size_t wanted = command == "diff" ? 2 : 1;
  if (p.files.size() != wanted) {
    throw UsageError{command + " takes " + (wanted == 2 ? "two files" : "one file")};
  }
  if (command == "codes" && !p.block) throw UsageError{"codes needs --block I"};
  return p;
}

// vectors make|run OUTDIR with its options.
int vectors_words(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  // args[0] is the word vectors, so make or run sits at 1, OUTDIR at 2 and the options begin at 3.
  if (args.size() < 3 || (args[1] != "make" && args[1] != "run")) {
    throw UsageError{"vectors takes make OUTDIR or run OUTDIR"};
  }
  uint64_t seed = 1;
  vectors::Scale scale = vectors::Scale::kSmall;
  std::optional<std::string> decoder, encoder;
  const bool make = args[1] == "make";
  for (size_t i = 3; i < args.size(); ++i) {
    const std::string& word = args[i];
    if (i + 1 >= args.size()) throw UsageError{"unknown option '" + word + "' for vectors"};
    // Every option here takes a value, so words are consumed in pairs before the name is checked.
    const std::string& value = args[++i];
    if (make && word == "--seed") {
      seed = parse_number(word, value);
    } else if (make && word == "--scale") {
      if (value != "small" && value != "full") throw UsageError{"--scale takes small or full"};
      scale = value == "full" ? vectors::Scale::kFull : vectors::Scale::kSmall;
    } else if (!make && word == "--decoder") {
      decoder = value;
    } else if (!make && word == "--encoder") {
      encoder = value;
    } else {
      throw UsageError{"unknown option '" + word + "' for vectors " + args[1]};
    }
  }
  if (make) return vectors::make_command(args[2], seed, scale, out);
  if (!decoder) throw UsageError{"vectors run needs --decoder 'CMD {in} {out}'"};
  return vectors::run_command(args[2], *decoder, encoder, out, err);
}

}  // namespace

int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.empty()) {
    err << kUsage;
    return kExitTrouble;
  }
  const std::string& command = args[0];
  if (command == "-h" || command == "--help" || command == "help") {
    out << kUsage;
    return kExitSame;
  }
  try {
    if (command == "vectors") return vectors_words(args, out, err);
    if (command != "info" && command != "tokens" && command != "codes" && command != "diff") {
      throw UsageError{"unknown command '" + command + "'"};
    }
    const Parsed p = parse(command, args);
    if (command == "info") return info_command(p.files[0], p.kind, p.json, out);
    if (command == "tokens") return tokens_command(p.files[0], p.kind, p.from, p.count, out, err);
    // parse has refused codes without --block, so the optional holds a value here.
    if (command == "codes") return codes_command(p.files[0], *p.block, out, err);
    return diff_command(p.files[0], p.files[1], p.kind, p.all, out, err);
  } catch (const UsageError& error) {
    err << "vrel-inspect: " << error.message << "\n" << kUsage;
  } catch (const Trouble& trouble) {
    // Pushes out the lines already written, so that they come before the error when both streams
    // go to one terminal.
    out.flush();
    err << "vrel-inspect: " << trouble.what() << "\n";
  }
  return kExitTrouble;
}

}  // namespace vrel::inspect
