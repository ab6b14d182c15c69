// vrel-inspect's commands, callable without a process: each takes the
// command line's words after the program name and writes to the streams it is
// given. Exit statuses follow cmp: 0 every check passed (info) or the files
// are identical (diff), 1 a check failed or the files differ, 2 trouble (a
// file that cannot be read, an unknown or mixed kind, a usage error).
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace vrel::inspect {

inline constexpr int kExitSame = 0;
inline constexpr int kExitFound = 1;
inline constexpr int kExitTrouble = 2;

int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace vrel::inspect
