// The commands behind run(): each returns its exit status (inspect.h).
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include "inspect/input.h"

namespace vrel::inspect {

// Entry points that write their report to out and return the exit status. Where err is passed, as
// in codes_command, damage found in a block is told there after out is flushed, while an
// impossible request throws Trouble.
int info_command(const std::string& name, std::optional<Kind> kind, bool json, std::ostream& out);
int tokens_command(const std::string& name, std::optional<Kind> kind, uint64_t from,
                   std::optional<uint64_t> count, std::ostream& out, std::ostream& err);
int codes_command(const std::string& name, uint64_t block, std::ostream& out, std::ostream& err);
int diff_command(const std::string& a, const std::string& b, std::optional<Kind> kind, bool all,
                 std::ostream& out, std::ostream& err);

}  // namespace vrel::inspect
