// report_info: the blocks a JSON report states, and whether they chain up:
// every record has its members, block indexes count from 0, addresses start
// at 16 and each is the previous one plus that block's size.
#include "inspect/checks.h"
#include "inspect/info.h"

namespace vrel::inspect {

namespace {

// Turns an already parsed report into an info document, copying five members of each record and
// checking that the records follow one another. A record of the right form gets three check lines
// (form, block index, address); any other gets a single failed form line but still appears among
// the blocks, with null for what it lacks. One running address carries the expected position from
// record to record.
nlohmann::json member(const nlohmann::json& record, const char* key) {
  // A const json must not be indexed with a missing key, so presence is tested first. Records that
  // are not objects give null as well.
  if (!record.is_object() || !record.contains(key)) return nullptr;
  return record[key];
}

}  // namespace

nlohmann::json report_info(const InputFile& file) {
  const nlohmann::json& report = file.report;
  nlohmann::json doc = nlohmann::json::object();
  nlohmann::json checks = nlohmann::json::array();
  doc["kind"] = "report";
  doc["file"] = file.name;
  doc["size"] = file.bytes.size();
  nlohmann::json blocks = nlohmann::json::array();
  // Only a value that is not an array fails here. An empty array passes with a block count of 0
  // and no check lines.
  if (!report.is_array()) {
    add_check(checks, {"report", "form", Outcome::kFailed,
                       "report is not an array of block records", "", ""});
    doc["block_count"] = nullptr;
  } else {
    doc["block_count"] = report.size();
    // The address the next record should state: if record 0 is at 16 with size 100, record 1 is
    // expected at 116.
    uint64_t address = 16;
    for (size_t i = 0; i < report.size(); ++i) {
      const nlohmann::json& record = report[i];
      nlohmann::json b = nlohmann::json::object();
      for (const char* key :
           {"block_index", "address", "block_size", "block_token", "block_decompress_offset"}) {
        b[key] = member(record, key);
      }
      const std::string place = "record " + std::to_string(i);
      // Negative numbers, fractions and nulls all fail is_number_unsigned. The two info members
      // need only be objects and are not copied into the document.
      const bool numbers =
          b["block_index"].is_number_unsigned() && b["address"].is_number_unsigned() &&
          b["block_size"].is_number_unsigned() && b["block_token"].is_number_unsigned() &&
          b["block_decompress_offset"].is_number_unsigned() &&
          member(record, "literal_info").is_object() && member(record, "dist_info").is_object();
      if (!numbers) {
        add_check(checks, {place, "form", Outcome::kFailed,
                           "record lacks a member or has a wrong type", "", ""});
      } else {
        add_check(checks, {place, "form", Outcome::kOk, "", "", ""});
        // These conversions throw on a null or a string, so they must stay behind the form test.
        const uint64_t index = b["block_index"];
        const uint64_t at = b["address"];
        const uint64_t size = b["block_size"];
        add_check(checks, index == i ? CheckLine{place, "block index", Outcome::kOk, "", "", ""}
                                     : CheckLine{place, "block index", Outcome::kFailed,
                                                 "block index is not the record's position", "",
                                                 "block_index " + std::to_string(index)});
        add_check(checks, at == address ? CheckLine{place, "address", Outcome::kOk, "", "", ""}
                                        : CheckLine{place, "address", Outcome::kFailed,
                                                    "address does not follow the blocks before", "",
                                                    "address " + std::to_string(at) +
                                                        ", expected " + std::to_string(address)});
        // Continues from the stated address, not the expected one, so one wrong address is
        // reported once: 120 where 116 was due, with size 50, makes 170 the next expected. A
        // malformed record leaves the expectation unchanged.
        address = at + size;
      }
      blocks.push_back(std::move(b));
    }
  }
  doc["blocks"] = std::move(blocks);
  doc["failed"] = count_results(checks, "failed");
  doc["ok"] = doc["failed"] == 0;
  doc["checks"] = std::move(checks);
  return doc;
}

}  // namespace vrel::inspect
