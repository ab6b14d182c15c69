// The report file, written record by record while its blocks are coded or
// decoded; it appears under its name only when committed, after the run's
// other output of that stage.
#pragma once

#include <sys/types.h>

#include <string>

#include "main/output_file.h"
#include "vrel/report_sink.h"

namespace vrel {

class ReportFile {
 public:
  ReportFile(const std::string& name, mode_t permissions)
      : file_(name, "report file", permissions), writer_(file_.stream()) {}
  ReportSink& sink() { return writer_; }
  void commit() {
    writer_.finish();
    file_.commit();
  }

 private:
  OutputFile file_;
  ReportWriter writer_;
};

}  // namespace vrel
