// The report's text written record by record.
//
// The pretty-printed array is "[", then each record on lines of its own
// (separated by ",\n"), then "\n]"; a record inside the array is printed as
// on its own, every line indented by one more level. JSON strings never hold
// a raw newline (it is escaped), so indenting after each newline of a
// record's own text gives exactly the array's text.
#include <string>

#include "vrel/json_teardown.h"
#include "vrel/report_sink.h"

namespace vrel {

namespace {
constexpr int kIndent = 4;
constexpr char kIndentChar = ' ';

std::string dump(const nlohmann::json& value) {
  return value.dump(kIndent, kIndentChar, false, nlohmann::json::error_handler_t::strict);
}
}  // namespace

void ReportWriter::add(nlohmann::json&& record) {
  const std::string own = dump(record);
  release_json(record);  // before the next block, without allocating
  record = nullptr;
  text_.clear();
  text_ += any_ ? ",\n" : "[\n";
  text_.append(kIndent, kIndentChar);
  for (char c : own) {
    text_ += c;
    if (c == '\n') text_.append(kIndent, kIndentChar);
  }
  out_.write(text_.data(), static_cast<std::streamsize>(text_.size()));
  any_ = true;
}

void ReportWriter::finish() { out_ << (any_ ? "\n]" : "[]"); }

}  // namespace vrel
