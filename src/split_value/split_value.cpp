// Converts a split value's elements one by one into split entries; the
// conversion's failures are kept in the entries for the split to raise.
#include "split_value/split_value.h"

#include <cmath>
#include <limits>

namespace vrel {

namespace {

constexpr uint64_t kLargestLength = std::numeric_limits<uint32_t>::max();

SplitLength length_entry(const nlohmann::json& value) {
  if (value.is_number_unsigned()) {
    const uint64_t length = value.get<uint64_t>();
    if (length > kLargestLength) return SplitLength::out_of_range();
    return SplitLength(static_cast<uint32_t>(length));
  }
  if (value.is_number_integer()) {
    const int64_t length = value.get<int64_t>();
    if (length < 0 || uint64_t(length) > kLargestLength) return SplitLength::out_of_range();
    return SplitLength(static_cast<uint32_t>(length));
  }
  if (value.is_number_float()) {
    const double length = std::trunc(value.get<double>());
    if (!(length >= 0 && length <= double(kLargestLength))) return SplitLength::out_of_range();
    return SplitLength(static_cast<uint32_t>(length));
  }
  // Booleans convert; every other type raises the library's type error.
  try {
    return SplitLength(value.get<uint32_t>());
  } catch (const nlohmann::json::exception&) {
    return SplitLength::failing(std::current_exception());
  }
}

}  // namespace

std::vector<SplitLength> split_lengths(const nlohmann::json& split) {
  std::vector<SplitLength> lengths;
  if (split.is_array() || split.is_object()) lengths.reserve(split.size());
  // Iterating a JSON value visits an array's elements, an object's values
  // in key order, nothing of null and a single value once.
  for (const nlohmann::json& value : split) lengths.push_back(length_entry(value));
  return lengths;
}

}  // namespace vrel
