// The run. Stage 1 produces a token stream into the token file (the LZ77
// compressor, or the container decoder); stage 2 consumes one (the container
// encoder, or the LZ77 decompressor). -z and -f run one stage alone. Files
// are written in this order: token file, (decompressing) report, output
// file, (compressing) report; each appears under its name only once it is
// complete. A decompressing run with both stages restores the data while it
// decodes them (main/decode_stage.h), so its stage 2 only commits the output.
#include "main/run.h"

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <vector>

#include "common/check.h"
#include "common/format.h"
#include "lz77/lz77.h"
#include "main/console.h"
#include "main/decode_stage.h"
#include "main/failure_context.h"
#include "main/file_input.h"
#include "main/io_error.h"
#include "main/naming.h"
#include "main/output_file.h"
#include "main/replaced_files.h"
#include "main/report_file.h"
#include "main/split_file.h"
#include "parallel/thread_count.h"
#include "progress/progress_line.h"
#include "vrel/report_sink.h"
#include "vrel/vrel.h"

namespace vrel {

namespace {

// A progress line for a run on standard error, when that is a terminal and
// the input is large enough for a stage to run about a second (smaller runs
// start no thread for it).
constexpr uint64_t kProgressMinimumInput = uint64_t{16} << 20;
constexpr std::chrono::milliseconds kProgressDelay{1000};
constexpr std::chrono::milliseconds kProgressPeriod{250};

std::unique_ptr<ProgressLine> progress_line_for(uint64_t input_size) {
  if (input_size < kProgressMinimumInput || !::isatty(STDERR_FILENO)) return nullptr;
  return std::make_unique<ProgressLine>(STDERR_FILENO, kProgressDelay, kProgressPeriod);
}

// The input, whole. A pipe or device is held in memory as it is read and is
// cut off past the longest origin the format can describe, with the
// format-limit failure, instead of reading an endless source until memory
// runs out.
InputFile read_input(const std::string& name) {
  bool too_long = false;
  try {
    return read_input_file(name, "input file", kMaxSizeField);
  } catch (const StreamTooLong&) {
    too_long = true;
  }
  VREL_CHECK(!too_long, kStreamInputTooLong);
  return {};
}

bool runs_stage1(const Settings& s) {
  return s.decompress ? s.stages != Stages::kLz77Only : s.stages != Stages::kHuffmanOnly;
}

bool runs_stage2(const Settings& s) {
  return s.stages == Stages::kBoth ||
         (s.decompress ? s.stages == Stages::kLz77Only : s.stages == Stages::kHuffmanOnly);
}

void print_mode_line(const Settings& s) {
  std::cout << "mode: " << (s.most_effort ? "Best " : "Normal ")
            << (s.decompress ? "Decompress" : "Compress");
  if (s.stages == Stages::kLz77Only) std::cout << " lz77 only";
  if (s.stages == Stages::kHuffmanOnly) std::cout << " huffman only";
  std::cout << '\n';
}

// The run must never replace its own input: refuse before anything is written.
void refuse_overwriting_input(const std::string& input, const std::string& output) {
  if (output == input || same_existing_file(input, output)) {
    throw IoError(Failure::kOverwritesInput,
                  file_failure_message(Failure::kOverwritesInput, "output file", output));
  }
}

// No output of the run may replace the split file it reads, whether by the
// same name or through a link: refuse before anything is written.
void refuse_overwriting_split_file(const std::string& split, const std::string& output,
                                   const std::string& role) {
  if (output == split || same_existing_file(split, output)) {
    throw IoError(Failure::kOverwritesSplitFile,
                  file_failure_message(Failure::kOverwritesSplitFile, role, output) + " '" + split +
                      "'; nothing written");
  }
}

// The container encoder takes the split's lengths as its blocks need them; a
// length it rejects (the JSON library's type error kept for it, or a failed
// range or length-rule check) is reported against the split file it came from.
void encode(std::ostream& out, std::string_view tokens, const Settings& s,
            std::span<const SplitLength> split, ReportSink& report, const KnownOrigin* origin) {
  const OPT_t opt = s.most_effort ? OPT_BEST : OPT_NORMAL;
  if (s.split_file_name.empty() || opt == OPT_BEST)
    return VrelEncode(out, tokens, opt, split, report, origin);
  try {
    VrelEncode(out, tokens, opt, split, report, origin);
  } catch (const nlohmann::json::exception& error) {
    throw SplitValueError(error.what(), s.split_file_name);
  } catch (const CheckFailure& failure) {
    if (!is_split_length_failure(failure.id())) throw;
    throw SplitValueError(failure.what(), s.split_file_name);
  }
}

// The output file's lines, before anything is written to it.
void announce_output(const OutputName& output) {
  if (output.bin_position) std::cout << "filename->found :" << *output.bin_position << '\n';
  std::cout << "output file: " << output.name << '\n';
  flush_console();
}

void run_steps(const Settings& s, FailureContext& context) {
  const std::string& input_name = s.input_name;
  const std::string token_name = input_name + kTokenSuffix;
  const std::string report_name = input_name + kReportSuffix;
  const OutputName output = output_name(input_name, s.decompress);
  const bool stage1 = runs_stage1(s);
  const bool stage2 = runs_stage2(s);
  const bool writes_report = s.decompress ? stage1 : stage2;

  // Every file the run writes derives from the input and is given its
  // permission bits: a private input gives private outputs.
  InputFile source = read_input(input_name);
  FileBytes input = std::move(source.bytes);
  const mode_t permissions = source.permissions;
  if (stage1) refuse_overwriting_input(input_name, token_name);
  if (writes_report) refuse_overwriting_input(input_name, report_name);
  if (stage2) refuse_overwriting_input(input_name, output.name);
  if (!s.split_file_name.empty()) {
    const std::string& split_name = s.split_file_name;
    if (stage1) refuse_overwriting_split_file(split_name, token_name, "lz77 file");
    if (writes_report) refuse_overwriting_split_file(split_name, report_name, "report file");
    if (stage2) refuse_overwriting_split_file(split_name, output.name, "output file");
  }

  print_mode_line(s);
  std::cout << "input file: " << input_name << '\n';
  const std::unique_ptr<ProgressLine> progress = progress_line_for(input.view().size());

  std::vector<SplitLength> split;
  if (!s.split_file_name.empty()) {
    std::cout << "split file: " << s.split_file_name << '\n';
    split = read_split_file(s.split_file_name);
  }

  // The output of a decompressing run with both stages, when stage 1 wrote it.
  std::unique_ptr<RestoredOutput> restored;
  if (stage1) {
    OutputFile token_file(token_name, "lz77 file", permissions);
    std::cout << "lz77 file: " << token_name << '\n';
    context.reading(input_name);
    context.announced(token_name);
    if (s.decompress) {
      const DecodeStageFiles files{token_name, report_name, stage2 ? &output.name : nullptr,
                                   permissions};
      restored = decode_stage(token_file, files, input.view(), progress.get(), context);
    } else {
      std::string statistics;
      {
        const ProgressStage stage(progress.get(), "lz77", input.view().size());
        statistics = compress(token_file.stream(), input.view(), kMaxLength, kMaxOffset);
      }
      std::cout << statistics;
      flush_console();
      token_file.commit();
      context.written(token_name);
    }
  }

  if (restored) {
    input = FileBytes();
    announce_output(output);
    context.reading(token_name);
    context.announced(output.name);
    restored->commit(token_name);
  } else if (stage2) {
    // A two-stage run reads back what stage 1 wrote. The input is no longer
    // needed, except by a compressing run on several threads, whose encoder
    // takes the checkpoint CRCs from it and drops it before coding.
    FileBytes tokens;
    const bool keeps_input = stage1 && !s.decompress && threads_for(input.view().size()) > 1;
    if (stage1) {
      if (!keeps_input) input = FileBytes();
      // The most-effort search runs long before the input is read again:
      // meanwhile its pages need not count in the run's memory.
      if (keeps_input && s.most_effort) input.drop_resident_pages();
      tokens = read_whole_file(token_name, "lz77 file");
    } else {
      tokens = std::move(input);
    }
    KnownOrigin origin{input.view(), [&input] { input = FileBytes(); }};
    announce_output(output);
    OutputFile out(output.name, "output file", permissions);
    context.reading(stage1 ? token_name : input_name);
    context.announced(output.name);
    if (s.decompress) {
      {
        const ProgressStage stage(progress.get(), "restore", 0);
        // A token file given alone must be whole; the container decoder
        // vouches for the stream it wrote.
        if (stage1) {
          decompress(out.stream(), tokens.view(), kMaxOffset);
        } else {
          decompress_token_file(out.stream(), tokens.view(), kMaxOffset);
        }
      }
      flush_console();
      out.commit();
    } else {
      ReportFile report(report_name, permissions);
      {
        const ProgressStage stage(progress.get(), "huffman", tokens.view().size());
        encode(out.stream(), tokens.view(), s, split, report.sink(),
               keeps_input ? &origin : nullptr);
      }
      flush_console();
      out.commit();
      report.commit();
    }
  }
  flush_console();
}

}  // namespace

void run(const Settings& s) {
  const ReplacedFilesRemoved removed;  // waits for the old contents' removal
  FailureContext context;
  try {
    run_steps(s, context);
  } catch (const CheckFailure& failure) {
    const std::string line = context.line(failure);
    if (line.empty()) throw;
    throw DataCheckFailure(std::string(failure.what()) + '\n' + line + '\n' +
                           context.inspect_line());
  }
}

}  // namespace vrel
