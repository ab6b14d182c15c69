// info_command: reads the file, builds its info document and prints it as
// text or JSON; the status says whether every check passed.
#include "inspect/commands.h"
#include "inspect/info.h"
#include "inspect/inspect.h"

namespace vrel::inspect {

int info_command(const std::string& name, std::optional<Kind> kind, bool json, std::ostream& out) {
  const InputFile file = read_input(name, kind);
  nlohmann::json doc;
  switch (file.kind) {
    case Kind::kContainer:
      doc = container_info(file);
      break;
    case Kind::kTokens:
      doc = tokens_info(file);
      break;
    case Kind::kReport:
      doc = report_info(file);
      break;
  }
  if (json) {
    out << doc.dump(4, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
  } else {
    print_info(out, doc);
  }
  return doc["ok"].get<bool>() ? kExitSame : kExitFound;
}

}  // namespace vrel::inspect
