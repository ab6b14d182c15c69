// One run of vrel: read the input, run stage 1 and/or stage 2, write every
// file and print the run's account.
#pragma once

#include "main/options.h"

namespace vrel {

// Runs the settings; failures are thrown (CheckFailure, IoError, JSON errors).
void run(const Settings& settings);

}  // namespace vrel
