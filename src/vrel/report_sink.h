// The report, one block record at a time.
//
// The report is a JSON array with one record per block, in block order. Its
// bytes are fixed by the format, but nothing requires holding it whole: the
// container encoder and decoder hand each record to a ReportSink as soon as
// its block is coded or decoded (before the run is known to succeed, so the
// sink's owner discards what it received when the call fails). The command
// writes the records to the report file as they come (ReportWriter), an
// embedding can write them to a string, and ReportArray collects them into
// the JSON value for callers that want the report as a value.
#pragma once

#include <nlohmann/json.hpp>
#include <ostream>
#include <string>

#include "vrel/json_teardown.h"

namespace vrel {

class ReportSink {
 public:
  virtual ~ReportSink() = default;
  // The record of the next block: "address", "block_decompress_offset",
  // "block_index", "block_size", "block_token", "dist_info", "literal_info".
  virtual void add(nlohmann::json&& record) = 0;
};

// Collects the records into the report array.
class ReportArray final : public ReportSink {
 public:
  ReportArray() = default;
  ReportArray(const ReportArray&) = delete;
  ReportArray& operator=(const ReportArray&) = delete;
  // What was not taken goes without allocating, also while a failure unwinds.
  ~ReportArray() override { release_json(report_); }
  void add(nlohmann::json&& record) override { report_.push_back(std::move(record)); }
  nlohmann::json& report() { return report_; }

 private:
  nlohmann::json report_ = nlohmann::json::array();
};

// Writes the report's text as the records come: exactly the bytes of the
// whole array dumped at an indent of 4 spaces without ASCII escaping ("[]"
// for no records, no newline at the end), while holding one record at a time.
class ReportWriter final : public ReportSink {
 public:
  explicit ReportWriter(std::ostream& out) : out_(out) {}
  void add(nlohmann::json&& record) override;
  // Closes the array; call once, after the last record.
  void finish();

 private:
  std::ostream& out_;
  bool any_ = false;
  std::string text_;  // one record's text, reused
};

}  // namespace vrel
