// diff_reports: the JSON path of the first differing value of two reports,
// with the report's own keys ("[3].literal_info.table1[17]: 5 vs 6").
// Records are compared in order, and the members of a record cause first:
// the code tables and the symbol count, then the block size they give, then
// the offsets and index that follow from earlier blocks. The other members of
// that record that differ are listed after it.
#include <set>
#include <vector>

#include "inspect/diff.h"

namespace vrel::inspect {

namespace {

using nlohmann::json;

constexpr const char* kCauseOrder[] = {
    "literal_info", "dist_info",  "block_token", "block_size", "block_decompress_offset",
    "address",      "block_index"};

std::string show(const json* value) {
  if (value == nullptr) return "absent";
  return value->dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string key_path(const std::string& key) {
  const bool plain = !key.empty() && key.find_first_of(".[]\" ") == std::string::npos;
  std::string path(plain ? "." : "[");
  path += plain ? key : json(key).dump();
  if (!plain) path += ']';
  return path;
}

// The first differing value under a and b (either may be absent), as
// "path: a vs b"; empty when equal.
std::string first_difference(const json* a, const json* b, const std::string& path) {
  if (a != nullptr && b != nullptr && *a == *b) return "";
  if (a == nullptr || b == nullptr || a->type() != b->type() ||
      !(a->is_object() || a->is_array())) {
    return path + ": " + show(a) + " vs " + show(b);
  }
  if (a->is_array()) {
    const size_t n = std::max(a->size(), b->size());
    for (size_t i = 0; i < n; ++i) {
      const json* ea = i < a->size() ? &(*a)[i] : nullptr;
      const json* eb = i < b->size() ? &(*b)[i] : nullptr;
      std::string index = path;
      index += '[';
      index += std::to_string(i);
      index += ']';
      std::string found = first_difference(ea, eb, index);
      if (!found.empty()) return found;
    }
    return "";
  }
  // A table0 entry is a one-member object keyed by its code field: another
  // key is shown whole.
  if (a->size() <= 1 && b->size() <= 1 &&
      (a->empty() || b->empty() || a->begin().key() != b->begin().key())) {
    return path + ": " + show(a) + " vs " + show(b);
  }
  // Objects: the union of the keys, in key order.
  auto ia = a->begin();
  auto ib = b->begin();
  while (ia != a->end() || ib != b->end()) {
    std::string key;
    const json* ea = nullptr;
    const json* eb = nullptr;
    if (ib == b->end() || (ia != a->end() && ia.key() < ib.key())) {
      key = ia.key();
      ea = &*ia++;
    } else if (ia == a->end() || ib.key() < ia.key()) {
      key = ib.key();
      eb = &*ib++;
    } else {
      key = ia.key();
      ea = &*ia++;
      eb = &*ib++;
    }
    std::string found = first_difference(ea, eb, path + key_path(key));
    if (!found.empty()) return found;
  }
  return "";
}

const json* member(const json& record, const std::string& key) {
  if (!record.is_object()) return nullptr;
  const auto it = record.find(key);
  return it == record.end() ? nullptr : &*it;
}

// The differing members of a record, cause first.
std::vector<std::string> record_differences(const json& a, const json& b, const std::string& path) {
  std::vector<std::string> found;
  if (!a.is_object() || !b.is_object()) {
    std::string d = first_difference(&a, &b, path);
    if (!d.empty()) found.push_back(d);
    return found;
  }
  std::vector<std::string> keys(std::begin(kCauseOrder), std::end(kCauseOrder));
  std::set<std::string> seen(keys.begin(), keys.end());
  for (const json* side : {&a, &b}) {
    for (auto it = side->begin(); it != side->end(); ++it) {
      if (seen.insert(it.key()).second) keys.push_back(it.key());
    }
  }
  for (const std::string& key : keys) {
    std::string d = first_difference(member(a, key), member(b, key), path + key_path(key));
    if (!d.empty()) found.push_back(d);
  }
  return found;
}

}  // namespace

bool diff_reports(const InputFile& a, const InputFile& b, bool all, std::ostream& out) {
  const json& ra = a.report;
  const json& rb = b.report;
  if (ra == rb) {
    out << "same report values; the files differ only in their layout\n";
    return true;
  }
  if (!ra.is_array() || !rb.is_array()) {
    out << first_difference(&ra, &rb, "") << "\n";
    return true;
  }
  size_t differing = 0;
  const size_t n = std::max(ra.size(), rb.size());
  for (size_t i = 0; i < n; ++i) {
    std::string path = "[";
    path += std::to_string(i);
    path += ']';
    if (i >= ra.size() || i >= rb.size()) {
      const json* ea = i < ra.size() ? &ra[i] : nullptr;
      const json* eb = i < rb.size() ? &rb[i] : nullptr;
      if (differing++ == 0 || all) {
        out << path << ": " << (ea ? "a record" : "absent") << " vs "
            << (eb ? "a record" : "absent") << "\n";
      }
      continue;
    }
    const std::vector<std::string> found = record_differences(ra[i], rb[i], path);
    if (found.empty()) continue;
    if (differing++ == 0 || all) {
      out << found[0] << "\n";
      for (size_t k = 1; k < found.size(); ++k) out << "  then: " << found[k] << "\n";
    }
  }
  if (!all && differing > 1) out << "  then: " << differing - 1 << " more records differ\n";
  return true;
}

}  // namespace vrel::inspect
