// The command's runs on bytes in memory, for the public library.
//
// Each run gives exactly the bytes the vrel command writes in the files of
// that mode (token stream, container, JSON report text, restored data), plus
// what the coding stages print on standard output, and never throws: a
// failure comes back as its class and the one line the command would print
// on standard error. This header uses the standard library only, so the
// public layer includes it without seeing the modules' headers.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vrel::api {

// How a run ended. The command exits with status 1 for the first three.
enum class Outcome {
  kDone,
  kFailedCheck,  // invalid or damaged data, a broken invariant
  kFormatLimit,  // a value beyond what the format can hold (a split length too)
  kJson,         // an error of the JSON library (the report's text)
  kArgument,     // a call the library refuses before running
  kNoMemory,     // the command prints "vrel: out of memory"
};

// "failed check", "format limit", "JSON", "argument", "memory"; "" for kDone.
const char* outcome_name(Outcome outcome);
// The command's message for kNoMemory.
const char* out_of_memory_message();

// The outputs of one run; an output the mode does not write stays empty.
struct RunOutputs {
  Outcome outcome = Outcome::kDone;
  std::string error;  // the command's message when outcome != kDone
  std::optional<std::string> container;
  std::optional<std::string> tokens;
  std::optional<std::string> report;
  std::optional<std::string> data;
  std::string console;
};

// Block lengths of a split; empty when none is given.
using SplitLengths = std::span<const uint32_t>;

// -c / -9, with -s for the split: token stream, container, report.
RunOutputs run_compress(std::string_view data, bool most_effort, SplitLengths split) noexcept;
// -d: token stream, report, restored data.
RunOutputs run_decompress(std::string_view container) noexcept;
// -z -c: token stream.
RunOutputs run_lz77_compress(std::string_view data) noexcept;
// -f -c / -9 -f: container and report of a token stream.
RunOutputs run_encode(std::string_view tokens, bool most_effort, SplitLengths split) noexcept;
// -f -d: token stream and report of a container.
RunOutputs run_decode(std::string_view container) noexcept;
// -z -d: the restored data of a token stream.
RunOutputs run_lz77_decompress(std::string_view tokens) noexcept;

}  // namespace vrel::api
