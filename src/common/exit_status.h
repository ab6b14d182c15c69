// Exit statuses of the vrel command, documented in the README.
#pragma once

namespace vrel {

inline constexpr int kExitOk = 0;
// A failed check: invalid or damaged data, a value outside the format's
// limits, or a split value of the wrong type.
inline constexpr int kExitCheckFailed = 1;
// A file could not be read, created or fully written, or the run would have
// overwritten its own input.
inline constexpr int kExitIoError = 2;
// The split file could not be parsed as JSON.
inline constexpr int kExitSplitFile = 3;
// VREL_THREADS is set to something other than a positive integer.
inline constexpr int kExitThreadSetting = 4;
// A command-line error (main returns -1).
inline constexpr int kExitUsage = 255;

}  // namespace vrel
