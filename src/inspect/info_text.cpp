// print_info: the text form of an info document, one line per block (or per
// problem), then one line per failed check and a closing count.
#include "inspect/checks.h"
#include "inspect/info.h"

namespace vrel::inspect {

namespace {

// Prints an info document as text: a title line, a part chosen by "kind", one line per failed
// check and a closing count. It computes nothing about the file itself and relies on the keys that
// the builders set, because a const json must not be indexed with a missing key; the optional
// "notes" is asked for with contains. Null values come out as "?".
std::string number(const nlohmann::json& value) {
  if (value.is_null()) return "?";
  // Returned directly because dump() would put quotes around it: the magic prints as VR, not "VR".
  if (value.is_string()) return value.get<std::string>();
  return value.dump();
}

// Gives one of three forms: the stored value followed by "ok", by "computed" and the other value,
// or by "(not computed)". The wide flag selects hex32 over hex8, so it must be false for the CRC-8
// pair.
std::string crc_pair(const nlohmann::json& pair, bool wide) {
  const auto show = [wide](const nlohmann::json& v) {
    if (v.is_null()) return std::string("?");
    return wide ? hex32(v.get<uint64_t>()) : hex8(v.get<uint64_t>());
  };
  std::string text = show(pair["stored"]);
  if (pair["computed"].is_null()) return text + " (not computed)";
  text += pair["stored"] == pair["computed"] ? " ok" : " computed " + show(pair["computed"]);
  return text;
}

void print_container(std::ostream& out, const nlohmann::json& doc) {
  const nlohmann::json& h = doc["header"];
  // Null when the file was too short for a header; the block list is then empty and only the
  // stopped line follows.
  if (!h.is_null()) {
    out << "file header: magic " << number(h["magic"]) << ", block count "
        << number(h["block_count"]) << ", origin size " << number(h["origin_size"])
        << ", total size " << number(h["total_size"]) << ", file CRC "
        << crc_pair(h["file_crc"], true) << "\n";
  }
  for (const auto& b : doc["blocks"]) {
    const nlohmann::json& cp = b["checkpoint"];
    out << "block " << number(b["index"]) << ": offset " << number(b["offset"]) << ", length "
        << number(b["length"]) << ", payload " << number(b["payload_length"]) << ", budget "
        << number(b["budget"]) << ", symbols " << number(b["symbols"]) << ", checkpoint end "
        << number(cp["end"]) << " CRC " << crc_pair(cp, true) << ", CRC-8 "
        << crc_pair(b["crc8"], false) << ", payload CRC " << crc_pair(b["payload_crc"], true)
        << ", longest codes " << number(b["longest_literal_code"]) << " and "
        << number(b["longest_distance_code"]) << "\n";
  }
  if (!doc["stopped"].is_null()) {
    const nlohmann::json& stop = doc["stopped"];
    out << "stopped at block " << number(stop["block"]) << ", offset " << number(stop["offset"])
        << ": " << number(stop["words"]) << "\n";
  }
  if (doc.contains("notes")) out << "decompressor: " << doc["notes"].get<std::string>() << "\n";
}

void print_tokens(std::ostream& out, const nlohmann::json& doc) {
  out << "tokens: " << number(doc["literals"]) << " literals, " << number(doc["matches"])
      << " matches, ";
  if (doc["end_marker"].is_null()) {
    out << "no end marker";
  } else {
    out << "end marker at token " << number(doc["end_marker"]["token"]) << " offset "
        << number(doc["end_marker"]["offset"]);
  }
  out << ", uncompressed size " << number(doc["uncompressed_size"]) << "\n";
}

// A report that is not an array has a null count and prints as "? blocks". Members are copied
// unchecked from the records, so one of an unexpected type prints as its JSON text.
void print_report(std::ostream& out, const nlohmann::json& doc) {
  out << "report: " << number(doc["block_count"]) << " blocks\n";
  for (const auto& b : doc["blocks"]) {
    out << "block " << number(b["block_index"]) << ": address " << number(b["address"]) << ", size "
        << number(b["block_size"]) << ", symbols " << number(b["block_token"]) << ", token offset "
        << number(b["block_decompress_offset"]) << "\n";
  }
}

}  // namespace

void print_info(std::ostream& out, const nlohmann::json& doc) {
  out << doc["kind"].get<std::string>() << " '" << doc["file"].get<std::string>() << "', "
      << number(doc["size"]) << " bytes\n";
  const std::string kind = doc["kind"];
  if (kind == "container") print_container(out, doc);
  if (kind == "tokens") print_tokens(out, doc);
  if (kind == "report") print_report(out, doc);
  // Passed and skipped checks are not listed, only counted below. A full line reads "place: check
  // failed: words (detail) [condition]", and the last two parts are left out when empty.
  for (const auto& check : doc["checks"]) {
    if (check["result"] != "failed") continue;
    out << check["place"].get<std::string>() << ": " << check["check"].get<std::string>()
        << " failed: " << check["words"].get<std::string>();
    const std::string detail = check["detail"];
    if (!detail.empty()) out << " (" << detail << ")";
    const std::string condition = check["condition"];
    if (!condition.empty()) out << " [" << condition << "]";
    out << "\n";
  }
  const nlohmann::json& checks = doc["checks"];
  out << "checks: " << count_results(checks, "ok") << " passed, " << count_results(checks, "failed")
      << " failed, " << count_results(checks, "not run") << " not run";
  // The kind is tested first because only token documents have "problem_count". Check lines are
  // made from the listed problems alone, so with 1500 problems and a limit of 1000 the failed
  // count above says 1000, and this adds "(1000 problems listed of 1500)".
  if (kind == "tokens" && doc["problem_count"].get<uint64_t>() > doc["problems"].size()) {
    out << " (" << doc["problems"].size() << " problems listed of " << number(doc["problem_count"])
        << ")";
  }
  out << "\n";
}

}  // namespace vrel::inspect
