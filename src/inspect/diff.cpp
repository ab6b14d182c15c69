// diff_command: reads both files, insists on one kind, and runs its diff.
// Byte-identical files are identical whatever their kind (no output).
#include "inspect/diff.h"

#include "inspect/commands.h"
#include "inspect/inspect.h"

namespace vrel::inspect {

int diff_command(const std::string& a, const std::string& b, std::optional<Kind> kind, bool all,
                 std::ostream& out, std::ostream& /*err*/) {
  const InputFile fa = read_input(a, kind);
  const InputFile fb = read_input(b, kind);
  if (fa.kind != fb.kind) {
    const auto noun = [](Kind k) {
      return std::string(k == Kind::kContainer ? "a container"
                         : k == Kind::kReport  ? "a report"
                                               : "a token file");
    };
    throw Trouble("'" + a + "' is " + noun(fa.kind) + " and '" + b + "' " + noun(fb.kind));
  }
  if (fa.bytes == fb.bytes) return kExitSame;
  bool differ = true;
  switch (fa.kind) {
    case Kind::kContainer:
      differ = diff_containers(fa, fb, all, out);
      break;
    case Kind::kTokens:
      differ = diff_tokens(fa, fb, out);
      break;
    case Kind::kReport:
      differ = diff_reports(fa, fb, all, out);
      break;
  }
  return differ ? kExitFound : kExitSame;
}

}  // namespace vrel::inspect
