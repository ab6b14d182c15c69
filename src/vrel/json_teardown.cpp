// Depth-first release of JSON containers: children first, then the
// container is cleared, its elements being scalars or empty by then.
#include "vrel/json_teardown.h"

namespace vrel {

namespace {

// Whether value is now a scalar or an empty container; one with anything
// nested too deep inside is left as it is.
bool release_at(nlohmann::json& value, size_t depth) noexcept {
  if (!value.is_array() && !value.is_object()) return true;
  if (depth >= kJsonTeardownDepth) return false;
  bool emptied = true;
  // A container whose making failed holds no storage at all.
  if (auto* items = value.get_ptr<nlohmann::json::array_t*>()) {
    for (nlohmann::json& item : *items) emptied = release_at(item, depth + 1) && emptied;
    if (emptied) items->clear();
  } else if (auto* members = value.get_ptr<nlohmann::json::object_t*>()) {
    for (auto& member : *members) emptied = release_at(member.second, depth + 1) && emptied;
    if (emptied) members->clear();
  }
  return emptied;
}

}  // namespace

void release_json(nlohmann::json& value) noexcept { (void)release_at(value, 0); }

void release_json(std::vector<nlohmann::json>& values) noexcept {
  for (nlohmann::json& value : values) (void)release_at(value, 0);
}

}  // namespace vrel
