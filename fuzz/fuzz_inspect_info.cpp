// Fuzz target: vrel-inspect info on whole file bytes.
//
// Each input is described as the kind its content gives and as a container
// (forced), and, as a container, once more with its block and file CRCs
// repaired so that the tables, payloads and checkpoints are reached.
// Properties: no crash, hang or sanitizer report, nothing but a Trouble for a
// report that is not JSON; the text form prints from every document; and
// info on a container passes every check exactly when the container decoder
// accepts it (the same checks, reported instead of stopping at the first).
#include <sstream>

#include "container_fixup.h"
#include "fuzz_common.h"
#include "inspect/info.h"
#include "vrel/vrel.h"

namespace {

using vrel::inspect::Kind;

nlohmann::json describe(const vrel::inspect::InputFile& file) {
  switch (file.kind) {
    case Kind::kContainer:
      return vrel::inspect::container_info(file);
    case Kind::kReport:
      return vrel::inspect::report_info(file);
    case Kind::kTokens:
      break;
  }
  return vrel::inspect::tokens_info(file);
}

void check_container(const std::string& bytes) {
  const vrel::inspect::InputFile file =
      vrel::inspect::input_from_bytes("fuzz", bytes, Kind::kContainer);
  const nlohmann::json doc = vrel::inspect::container_info(file);
  std::ostringstream text;
  vrel::inspect::print_info(text, doc);
  const vrel_fuzz::ExactCopy copy(bytes);
  std::ostringstream tokens;
  const bool accepted = vrel_fuzz::accepts([&] { vrel::VrelDecode(tokens, copy.view()); });
  if (accepted != doc["ok"].get<bool>()) {
    vrel_fuzz::broken(std::string("info says ") + (accepted ? "failed" : "ok") +
                      " where the decoder " + (accepted ? "accepts" : "rejects") + ":\n" +
                      text.str());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vrel_fuzz::silence_stdout();
  const std::string bytes(vrel_fuzz::view(data, size));
  try {
    const vrel::inspect::InputFile file = vrel::inspect::input_from_bytes("fuzz", bytes, {});
    std::ostringstream text;
    vrel::inspect::print_info(text, describe(file));
  } catch (const vrel::inspect::Trouble&) {
    // A report that is not valid JSON.
  }
  check_container(bytes);
  std::string repaired = bytes;
  vrel_fuzz::fix_container(repaired, /*checkpoints=*/(size % 2) == 0);
  if (repaired != bytes) check_container(repaired);
  return 0;
}
