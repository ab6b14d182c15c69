// Tearing JSON values down without allocating, for scopes that an
// out-of-memory failure may leave.
//
// The JSON library destroys a non-empty array or object by first moving its
// elements onto a stack it allocates, so destroying one allocates; a value
// destroyed while a std::bad_alloc unwinds would then end the process.
// Emptying the containers depth first, each one once its own elements are
// scalars or empty, allocates nothing. Values nested deeper than
// kJsonTeardownDepth (only ever read from a file) are left to the library.
#pragma once

#include <cstddef>
#include <exception>
#include <nlohmann/json.hpp>
#include <utility>
#include <vector>

namespace vrel {

inline constexpr size_t kJsonTeardownDepth = 32;

// Empties value's containers depth first, without allocating.
void release_json(nlohmann::json& value) noexcept;
void release_json(std::vector<nlohmann::json>& values) noexcept;

// Runs release when its scope is left by an exception (a scope left
// normally keeps its values, as they may be returned).
template <class Release>
class OnUnwind {
 public:
  explicit OnUnwind(Release release)
      : release_(std::move(release)), exceptions_(std::uncaught_exceptions()) {}
  ~OnUnwind() {
    if (std::uncaught_exceptions() > exceptions_) release_();
  }
  OnUnwind(const OnUnwind&) = delete;
  OnUnwind& operator=(const OnUnwind&) = delete;

 private:
  Release release_;
  int exceptions_;
};

// Releases value (a JSON value or a vector of them) if an exception leaves
// the scope: `const auto guard = release_on_unwind(value);`.
template <class Value>
auto release_on_unwind(Value& value) {
  return OnUnwind([&value]() noexcept { release_json(value); });
}

}  // namespace vrel
