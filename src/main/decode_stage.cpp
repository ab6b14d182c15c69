// The decoding stage with the restored data written alongside, and the
// fallbacks that keep its write failures those of one file at a time.
#include "main/decode_stage.h"

#include <optional>
#include <sstream>

#include "common/console.h"
#include "common/format.h"
#include "lz77/lz77.h"
#include "main/console.h"
#include "main/file_input.h"
#include "main/io_error.h"
#include "main/report_file.h"
#include "vrel/vrel.h"

namespace vrel {

namespace {

// Decodes again what was already decoded once and shown: its console text
// (the decompressor's diagnostic) is not printed a second time.
void decode_quietly(std::ostream& tokens, std::string_view container, ReportSink& report) {
  std::ostringstream shown_before;
  const ConsoleCapture quiet(shown_before);
  VrelDecodeStreaming(tokens, container, report);
}

std::unique_ptr<RestoredOutput> create_restored(const std::string& name, mode_t permissions) {
  try {
    return std::make_unique<RestoredOutput>(name, permissions);
  } catch (const IoError&) {
    return nullptr;
  }
}

}  // namespace

RestoredOutput::RestoredOutput(const std::string& name, mode_t permissions)
    : name_(name), permissions_(permissions), file_(name, "output file", permissions) {}

void RestoredOutput::commit(const std::string& token_name) {
  console() << diagnostics_;
  flush_console();
  try {
    file_.commit();
    return;
  } catch (const IoError&) {
    file_.discard();
  }
  FileBytes tokens = read_whole_file(token_name, "lz77 file");
  OutputFile out(name_, "output file", permissions_);
  {
    std::ostringstream shown_before;
    const ConsoleCapture quiet(shown_before);
    decompress(out.stream(), tokens.view(), kMaxOffset);
  }
  out.commit();
}

std::unique_ptr<RestoredOutput> decode_stage(OutputFile& token_file, const DecodeStageFiles& files,
                                             std::string_view container, ProgressLine* progress,
                                             FailureContext& context) {
  // The token file and the report are temporaries until committed, so the
  // decoder may write them as it goes: a failed run removes them.
  std::optional<ReportFile> report(std::in_place, files.report_name, files.permissions);
  std::unique_ptr<RestoredOutput> restored =
      files.output_name ? create_restored(*files.output_name, files.permissions) : nullptr;
  {
    const ProgressStage stage(progress, "decode", container.size());
    if (restored) {
      restored->set_diagnostics(
          VrelDecodeRestoring(token_file.stream(), container, report->sink(), restored->stream()));
    } else {
      VrelDecodeStreaming(token_file.stream(), container, report->sink());
    }
  }
  flush_console();
  if (!restored) {
    token_file.commit();
    context.written(files.token_name);
    report->commit();
    return nullptr;
  }
  try {
    token_file.commit();
  } catch (const IoError&) {
    restored.reset();
    report.reset();
    token_file.discard();
    OutputFile tokens_alone(files.token_name, "lz77 file", files.permissions);
    ReportFile report_alone(files.report_name, files.permissions);
    decode_quietly(tokens_alone.stream(), container, report_alone.sink());
    tokens_alone.commit();
    context.written(files.token_name);
    report_alone.commit();
    return nullptr;
  }
  context.written(files.token_name);
  try {
    report->commit();
  } catch (const IoError&) {
    restored.reset();
    report.reset();
    ReportFile report_alone(files.report_name, files.permissions);
    std::ostream no_tokens(nullptr);
    decode_quietly(no_tokens, container, report_alone.sink());
    report_alone.commit();
    return nullptr;
  }
  return restored;
}

}  // namespace vrel
