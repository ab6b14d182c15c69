// tokens_info: the items of a token file and each problem in it.
//
// Problems: an odd byte length (the last byte is no token), no end marker,
// tokens after the end marker, a token above 511 where an item starts, a
// distance of 0 or above 4095 that is not the end marker's 4096, a length
// token as the last token, a match reaching before the data (its distance
// beyond the bytes produced so far, which the decompressor fills from its
// window's initial bytes and reports).
#include <set>
#include <string>

#include "inspect/checks.h"
#include "inspect/info.h"
#include "inspect/token_items.h"

namespace vrel::inspect {

namespace {

// The problems a token file is checked for, by the names its report gives them.
constexpr const char* kTokenChecks[] = {"impossible length",
                                        "impossible distance",
                                        "length token without a distance",
                                        "distance beyond the history",
                                        "no end marker",
                                        "tokens after the end marker",
                                        "odd length"};

struct Problems {
  nlohmann::json list = nlohmann::json::array();
  size_t count = 0;
  std::set<std::string> kinds;  // of every problem, listed or not
  void add(uint64_t token, uint64_t offset, const std::string& problem, const std::string& detail) {
    kinds.insert(problem);
    if (count++ >= kListedProblems) return;
    list.push_back(
        {{"token", token}, {"offset", offset}, {"problem", problem}, {"detail", detail}});
  }
};

}  // namespace

nlohmann::json tokens_info(const InputFile& file) {
  const std::string_view bytes = file.bytes;
  const size_t whole = bytes.size() & ~size_t{1};
  Problems problems;
  ItemReader items;
  items.reset_piece(bytes.substr(0, whole));
  uint64_t literals = 0;
  uint64_t matches = 0;
  nlohmann::json end_marker = nullptr;
  uint64_t uncompressed = 0;
  for (Item item; items.next(item);) {
    switch (item.kind) {
      case ItemKind::kLiteral:
        ++literals;
        break;
      case ItemKind::kMatch:
        ++matches;
        if (item.distance > item.offset) {
          problems.add(item.index, item.offset, "distance beyond the history",
                       describe(item) + " with " + std::to_string(item.offset) + " bytes before");
        }
        break;
      case ItemKind::kEndMarker:
        end_marker = {{"token", item.index}, {"offset", item.offset}};
        break;
      case ItemKind::kBadSymbol:
        problems.add(item.index, item.offset, "impossible length", describe(item));
        break;
      case ItemKind::kBadDistance:
        problems.add(item.index, item.offset, "impossible distance", describe(item));
        break;
      case ItemKind::kNoDistance:
        problems.add(item.index, item.offset, "length token without a distance", describe(item));
        break;
    }
    if (item.kind == ItemKind::kEndMarker) break;
  }
  uncompressed = items.offset();
  const uint64_t after = (whole / 2) - items.index();
  if (end_marker.is_null()) {
    problems.add(items.index(), uncompressed, "no end marker", "the stream ends without one");
  } else if (after > 0) {
    problems.add(items.index(), uncompressed, "tokens after the end marker",
                 std::to_string(after) + " tokens");
  }
  if (bytes.size() % 2 != 0) {
    problems.add(whole / 2, uncompressed, "odd length",
                 std::to_string(bytes.size()) + " bytes: the last byte is not a token");
  }

  nlohmann::json doc = nlohmann::json::object();
  doc["kind"] = "tokens";
  doc["file"] = file.name;
  doc["size"] = bytes.size();
  doc["literals"] = literals;
  doc["matches"] = matches;
  doc["end_marker"] = end_marker;
  doc["uncompressed_size"] = uncompressed;
  doc["tokens_after_end"] = after;
  doc["problem_count"] = problems.count;
  doc["problems"] = std::move(problems.list);
  nlohmann::json checks = nlohmann::json::array();
  // Every kind of problem that did not occur is a check the file passed.
  for (const char* kind : kTokenChecks) {
    if (!problems.kinds.contains(kind)) add_check(checks, passed_check("file", kind));
  }
  for (const auto& problem : doc["problems"]) {
    add_check(checks,
              {"token " + std::to_string(problem["token"].get<uint64_t>()),
               problem["problem"].get<std::string>(), Outcome::kFailed,
               problem["problem"].get<std::string>(), "", problem["detail"].get<std::string>()});
  }
  doc["failed"] = problems.count;
  doc["ok"] = problems.count == 0;
  doc["checks"] = std::move(checks);
  return doc;
}

}  // namespace vrel::inspect
