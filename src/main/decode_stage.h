// Stage 1 of a decompressing run: the container decoded into the token file
// and the report. A run that goes on to restore the data has them restored
// here too, written to the output file's temporary while the container is
// decoded, instead of reading the token file back and decompressing it a
// second time; the output file still appears only in stage 2, after the
// token file and the report.
//
// Writing the output at the same time must not change which write fails
// when the file system fills up: the run that writes the files one after
// the other may complete the token file and the report and fail only on the
// output. So when the token file or the report cannot be written while the
// output is written beside them, the output is dropped (its space freed)
// and the failed files are decoded and written again alone, as that run
// writes them; and when the output's own writes fail, stage 2 drops it and
// restores it from the committed token file, as that run does. Either way
// the failure reported is the one of the run writing one file at a time.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <string_view>

#include "main/failure_context.h"
#include "main/output_file.h"
#include "progress/progress_line.h"

namespace vrel {

// The output file of a decompressing run, written during stage 1.
class RestoredOutput {
 public:
  RestoredOutput(const std::string& name, mode_t permissions);
  std::ostream& stream() { return file_.stream(); }
  void set_diagnostics(std::string text) { diagnostics_ = std::move(text); }

  // Stage 2: shows the decompressor's diagnostic again (as the restoring
  // stage prints it) and commits the output file; when that fails, restores
  // the output from the token file instead, where any failure is the one the
  // run restoring it there meets.
  void commit(const std::string& token_name);

 private:
  std::string name_;
  mode_t permissions_;
  OutputFile file_;
  std::string diagnostics_;
};

struct DecodeStageFiles {
  const std::string& token_name;
  const std::string& report_name;
  const std::string* output_name;  // null when the run does not restore the data
  mode_t permissions;
};

// Decodes the container into token_file (created by the caller) and the
// report, commits them, and returns the restored output when it was written
// here (null when the run does not restore, or the output file cannot be
// created now: stage 2 then creates it where it reports any failure).
std::unique_ptr<RestoredOutput> decode_stage(OutputFile& token_file, const DecodeStageFiles& files,
                                             std::string_view container, ProgressLine* progress,
                                             FailureContext& context);

}  // namespace vrel
