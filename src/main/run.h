// One run of vrel: read the input, run stage 1 and/or stage 2, write every
// file and print the run's account.
#pragma once

#include "main/options.h"

namespace vrel {

// Runs the settings; failures are thrown (IoError, JSON errors, CheckFailure;
// a failed check on a file's data as DataCheckFailure, whose message adds the
// line that says where it failed and what was not written).
void run(const Settings& settings);

}  // namespace vrel
