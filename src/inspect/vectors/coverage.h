// What a set of vectors reaches: the code lengths of both alphabets, the
// distance codes and their largest extra-bit values, the length tokens, the
// literal values and the checks of the decoder.
#pragma once

#include <nlohmann/json.hpp>
#include <vector>

#include "inspect/vectors/vector_set.h"

namespace vrel::inspect::vectors {

// The manifest's "coverage": for each feature {"total", "reached",
// "missing": [...]}, the decoder checks by condition text and words with the
// ones no container can reach and why, and "complete".
nlohmann::json coverage(const std::vector<Vector>& vectors);

}  // namespace vrel::inspect::vectors
