// `vrel-inspect info`: one JSON document per file describing it and every
// check's result; the text form is printed from the same document.
//
// Common keys: "kind" ("container", "tokens", "report"), "file", "size" (bytes),
// "checks" (see checks.h), "failed" (number of failed checks), "ok".
// Container: "header" {"magic", "block_count", "origin_size", "total_size",
// "file_crc" {"stored", "computed"}}, "blocks" [{"index", "offset", "length",
// "payload_length", "budget_field", "budget", "symbols", "checkpoint" {"end",
// "stored", "computed"}, "crc8" {"stored", "computed"}, "payload_crc"
// {"stored", "computed"}, "longest_literal_code", "longest_distance_code"}],
// "stopped" (null, or {"block", "offset", "words"}: why no further block
// could be located), "decoded_size" (null unless every block decoded).
// Token file: "literals", "matches", "end_marker" (null or {"token",
// "offset"}), "uncompressed_size", "tokens_after_end", "problems" [{"token",
// "offset", "problem", "detail"}], "problem_count".
// Report: "block_count", "blocks" [{"block_index", "address", "block_size",
// "block_token", "block_decompress_offset"}].
// Values that cannot be known (a CRC over data that could not be rebuilt)
// are null.
#pragma once

#include <nlohmann/json.hpp>
#include <ostream>

#include "inspect/input.h"

namespace vrel::inspect {

nlohmann::json container_info(const InputFile& file);
nlohmann::json tokens_info(const InputFile& file);
nlohmann::json report_info(const InputFile& file);

// The text form of an info document.
void print_info(std::ostream& out, const nlohmann::json& doc);

// At most this many token-file problems are listed (all are counted).
inline constexpr size_t kListedProblems = 1000;

}  // namespace vrel::inspect
