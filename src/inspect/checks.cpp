// Check records and the number formats the reports share.
#include "inspect/checks.h"

#include <cstdio>

namespace vrel::inspect {

// Shapes check outcomes and numbers for the reports. The three builders fill a CheckLine, taking
// the words and condition of a failed one from its Failure id; add_check turns the line into a
// JSON entry and appends it. The explaining fields exist only on failed entries, so a consumer has
// to look at the result first. count_results later tallies entries by that same result string.
void add_check(nlohmann::json& checks, const CheckLine& line) {
  nlohmann::json entry = nlohmann::json::object();
  entry["place"] = line.place;
  entry["check"] = line.check;
  const char* result = line.outcome == Outcome::kOk       ? "ok"
                       : line.outcome == Outcome::kFailed ? "failed"
                                                          : "not run";
  entry["result"] = result;
  if (line.outcome == Outcome::kFailed) {
    entry["words"] = line.words;
    entry["condition"] = line.condition;
    entry["detail"] = line.detail;
  }
  checks.push_back(std::move(entry));
}

CheckLine failed_check(std::string place, std::string check, Failure id, std::string detail) {
  return {std::move(place),        std::move(check), Outcome::kFailed,
          failure_description(id), failure_text(id), std::move(detail)};
}

CheckLine passed_check(std::string place, std::string check) {
  return {std::move(place), std::move(check), Outcome::kOk, "", "", ""};
}

CheckLine skipped_check(std::string place, std::string check) {
  return {std::move(place), std::move(check), Outcome::kNotRun, "", "", ""};
}

size_t count_results(const nlohmann::json& checks, const char* result) {
  size_t n = 0;
  // The comparison adds 0 or 1; an entry without a result reads as an empty string.
  for (const auto& entry : checks) n += entry.value("result", "") == result;
  return n;
}

std::string hex32(uint64_t value) {
  // The width is a minimum: 0x1f becomes 0x0000001f, and a 32-bit value takes 11 of the 16 bytes,
  // terminator included.
  char text[16];
  std::snprintf(text, sizeof text, "0x%08llx", static_cast<unsigned long long>(value));
  return text;
}

std::string hex8(uint64_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02llx", static_cast<unsigned long long>(value));
  return text;
}

}  // namespace vrel::inspect
