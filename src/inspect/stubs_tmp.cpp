/*
 * Supplies a diff_command that ignores its arguments, prints nothing and returns 2.
 */
#include "inspect/commands.h"
namespace vrel::inspect {
int diff_command(const std::string&, const std::string&, std::optional<Kind>, bool, std::ostream&,
                 std::ostream&) {
  return 2;
}
}  // namespace vrel::inspect
