// The split value: the JSON value of a split file as the block lengths it
// gives, in order (array elements, object values in the order of their keys,
// nothing for null or an empty array or object, the value itself for any
// other single value).
#pragma once

#include <nlohmann/json.hpp>
#include <vector>

#include "optimizers/split_length.h"

namespace vrel {

// Each value converted as an unsigned 32-bit length: integers as they are,
// floating-point numbers truncated toward zero, booleans as 0 or 1. A value
// that does not fit in 32 bits gives an out-of-range entry (rejected rather
// than wrapped); one of another type gives an entry failing with the JSON
// library's own type error. Either fails only when the split takes it.
std::vector<SplitLength> split_lengths(const nlohmann::json& split);

}  // namespace vrel
