// The command's runs on bytes in memory (see runs.h).
//
// Each mode calls the stage functions exactly as src/main/run.cpp does, with
// string streams for the files: the LZ77 compressor (window 4095, longest
// match 258), the container encoder with OPT_BEST or OPT_NORMAL and the split
// lengths (each taken as a split file's value of that number would be), the
// streaming container decoder (its output is dropped on failure, as the
// command drops its temporary), the LZ77 decompressor, and the report written record by record as
// the command writes it (vrel/report_sink.h). The stages' own standard output is captured per call
// (common/console.h); the statistics line that the command prints after the LZ77 compressor goes
// there at the same place. Failures are classified the way src/main/main.cpp turns them into exit
// statuses.
#include "api/runs.h"

#include <new>
#include <nlohmann/json.hpp>
#include <sstream>
#include <utility>
#include <vector>

#include "common/check.h"
#include "common/console.h"
#include "common/failures.h"
#include "common/format.h"
#include "lz77/lz77.h"
#include "vrel/byte_order.h"
#include "vrel/report_sink.h"
#include "vrel/vrel.h"

namespace vrel::api {

namespace {

std::vector<SplitLength> split_entries(SplitLengths split) {
  std::vector<SplitLength> entries;
  entries.reserve(split.size());
  for (const uint32_t length : split) entries.emplace_back(length);
  return entries;
}

// A string stream writing into a buffer reserved up front, so that it never
// grows by copying: the reserved pages that are never written cost address
// space only. Where the system refuses that much address space at once (the
// bound may be far above what is written), the buffer grows as it is written.
std::ostringstream reserved_stream(size_t bytes) {
  std::string buffer;
  try {
    buffer.reserve(bytes);
  } catch (const std::bad_alloc&) {
  }
  return std::ostringstream(std::move(buffer), std::ios::out | std::ios::binary);
}

// The command prints the compressor's statistics line as soon as it returns.
// Its tokens take at most two bytes per input byte, and the end marker.
std::string lz77_compress(std::string_view data) {
  std::ostringstream tokens = reserved_stream(2 * data.size() + 4);
  console() << compress(tokens, data, kMaxLength, kMaxOffset);
  return std::move(tokens).str();
}

void encode(RunOutputs& outputs, std::string_view tokens, bool most_effort, SplitLengths split) {
  std::ostringstream container;
  std::ostringstream report;
  ReportWriter writer(report);
  VrelEncode(container, tokens, most_effort ? OPT_BEST : OPT_NORMAL, split_entries(split), writer);
  writer.finish();
  outputs.container = std::move(container).str();
  outputs.report = std::move(report).str();
}

void decode(RunOutputs& outputs, std::string_view container) {
  std::ostringstream tokens;
  std::ostringstream report;
  ReportWriter writer(report);
  VrelDecodeStreaming(tokens, container, writer);
  writer.finish();
  outputs.tokens = std::move(tokens).str();
  outputs.report = std::move(report).str();
}

// expected_size: the restored size when it is known (verified), to reserve.
std::string lz77_decompress(std::string_view tokens, size_t expected_size = 0) {
  std::string data;
  data.reserve(expected_size);
  decompress_chunked(tokens, kMaxOffset, [&data](std::string_view chunk) { data += chunk; });
  return data;
}

// The origin size of a container that the decoder has accepted (so the
// field is verified): the file header's second little-endian word.
size_t origin_size(std::string_view container) {
  constexpr size_t kOriginSizeOffset = 4;
  return load_le32(bytes_of(container.data()) + kOriginSizeOffset);
}

Outcome outcome_of(FailureClass kind) {
  switch (kind) {
    case FailureClass::kFormatLimit:
      return Outcome::kFormatLimit;
    case FailureClass::kJson:
      return Outcome::kJson;
    case FailureClass::kMemory:
      return Outcome::kNoMemory;
    default:
      return Outcome::kFailedCheck;
  }
}

// A failed run: its class and message only (the command keeps no file of a
// failed stage either). Without memory for the message, the class alone.
RunOutputs failed(Outcome outcome, const char* message) noexcept {
  RunOutputs outputs;
  try {
    outputs.error = message;
    outputs.outcome = outcome;
  } catch (...) {
    outputs.outcome = Outcome::kNoMemory;
  }
  return outputs;
}

// Runs `body` with the console captured; failures are told apart the way
// src/main/main.cpp tells them apart for the exit status.
template <typename Body>
RunOutputs guarded(Body body) noexcept {
  try {
    RunOutputs outputs;
    std::ostringstream console_text;
    {
      const ConsoleCapture capture(console_text);
      body(outputs);
    }
    outputs.console = std::move(console_text).str();
    return outputs;
  } catch (const CheckFailure& failure) {
    return failed(outcome_of(failure.failure_class()), failure.what());
  } catch (const LookupFailure& failure) {
    return failed(outcome_of(failure_class(failure.id())), failure.what());
  } catch (const nlohmann::json::exception& error) {
    return failed(Outcome::kJson, error.what());
  } catch (const std::bad_alloc&) {
    return failed(Outcome::kNoMemory, out_of_memory_message());
  } catch (const std::exception& error) {
    return failed(Outcome::kFailedCheck, error.what());
  } catch (...) {
    return failed(Outcome::kFailedCheck, "vrel: unknown failure");
  }
}

}  // namespace

const char* outcome_name(Outcome outcome) {
  switch (outcome) {
    case Outcome::kDone:
      return "";
    case Outcome::kFailedCheck:
      return failure_class_name(FailureClass::kFailedCheck);
    case Outcome::kFormatLimit:
      return failure_class_name(FailureClass::kFormatLimit);
    case Outcome::kJson:
      return failure_class_name(FailureClass::kJson);
    case Outcome::kArgument:
      return "argument";
    case Outcome::kNoMemory:
      return failure_class_name(FailureClass::kMemory);
  }
  return "";
}

const char* out_of_memory_message() {
  static const std::string text = std::string("vrel: ") + failure_text(Failure::kOutOfMemory);
  return text.c_str();
}

RunOutputs run_compress(std::string_view data, bool most_effort, SplitLengths split) noexcept {
  return guarded([&](RunOutputs& outputs) {
    outputs.tokens = lz77_compress(data);
    encode(outputs, *outputs.tokens, most_effort, split);
  });
}

RunOutputs run_decompress(std::string_view container) noexcept {
  return guarded([&](RunOutputs& outputs) {
    decode(outputs, container);
    outputs.data = lz77_decompress(*outputs.tokens, origin_size(container));
  });
}

RunOutputs run_lz77_compress(std::string_view data) noexcept {
  return guarded([&](RunOutputs& outputs) { outputs.tokens = lz77_compress(data); });
}

RunOutputs run_encode(std::string_view tokens, bool most_effort, SplitLengths split) noexcept {
  return guarded([&](RunOutputs& outputs) { encode(outputs, tokens, most_effort, split); });
}

RunOutputs run_decode(std::string_view container) noexcept {
  return guarded([&](RunOutputs& outputs) { decode(outputs, container); });
}

RunOutputs run_lz77_decompress(std::string_view tokens) noexcept {
  return guarded([&](RunOutputs& outputs) {
    outputs.data = decompress_token_file_to_string(tokens, kMaxOffset);
  });
}

}  // namespace vrel::api
