// The results of the checks vrel-inspect runs, in the form its reports share:
// where (file or block i), which check, and for a failed one the words that
// explain it and the condition text of the check that vrel would fail.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "common/failures.h"

namespace vrel::inspect {

enum class Outcome { kOk, kFailed, kNotRun };

struct CheckLine {
  std::string place;  // "file", "block 3"
  std::string check;  // "payload CRC"
  Outcome outcome = Outcome::kOk;
  std::string words;      // when failed: "payload CRC does not match"
  std::string condition;  // when failed: vrel's condition text, if any
  std::string detail;     // when failed: where, with the values
};

// A failed check named by its failure: its words are the failure's
// description, its condition the failure's text.
CheckLine failed_check(std::string place, std::string check, Failure id, std::string detail = "");
CheckLine passed_check(std::string place, std::string check);
CheckLine skipped_check(std::string place, std::string check);

// Appends {"place", "check", "result": "ok"|"failed"|"not run", and when
// failed "words", "condition", "detail"} to checks.
void add_check(nlohmann::json& checks, const CheckLine& line);
// Counts of the "result" values in checks.
size_t count_results(const nlohmann::json& checks, const char* result);
// "0x%08x" / "0x%02x".
std::string hex32(uint64_t value);
std::string hex8(uint64_t value);

}  // namespace vrel::inspect
