// The cases every API is checked on against the command: each mode on a few
// inputs, damaged containers and token streams, a split the format refuses.
#pragma once

#include <string>
#include <vector>

#include "api/modes.h"

namespace vrel_test {

struct Case {
  std::string label;
  Mode mode;
  std::string input;
  std::vector<uint32_t> split;
  // nullptr when the command accepts it, else the class of its failure.
  const char* error_class;
};

// Built once (the containers and token streams come from the command).
const std::vector<Case>& api_cases();

}  // namespace vrel_test
