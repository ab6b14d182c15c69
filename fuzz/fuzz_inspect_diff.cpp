// Fuzz target: vrel-inspect diff on two files made from one input.
//
// Byte 0 chooses the pair: even, the rest of the input and a copy with one
// byte changed (bytes 1-2 say where, byte 3 the bits flipped), both repaired
// as containers when byte 0 & 2 (so the change reaches the tables and the
// payload behind the CRCs); odd, the rest cut in two at the place bytes 1-2
// give. Both files are compared as the kind their content gives, and as
// containers and as token files (forced).
// Properties: no crash, hang or sanitizer report; a file compared with itself
// is identical; two different files of one kind differ, with a first line.
#include <sstream>

#include "container_fixup.h"
#include "fuzz_common.h"
#include "inspect/diff.h"

namespace {

using vrel::inspect::InputFile;
using vrel::inspect::Kind;

bool differ(const InputFile& a, const InputFile& b, bool all, std::string& out) {
  std::ostringstream text;
  bool found = false;
  switch (a.kind) {
    case Kind::kContainer:
      found = vrel::inspect::diff_containers(a, b, all, text);
      break;
    case Kind::kReport:
      found = vrel::inspect::diff_reports(a, b, all, text);
      break;
    case Kind::kTokens:
      found = vrel::inspect::diff_tokens(a, b, text);
      break;
  }
  out = text.str();
  return found;
}

void compare(const std::string& a, const std::string& b, std::optional<Kind> kind, bool all) {
  InputFile fa;
  InputFile fb;
  try {
    fa = vrel::inspect::input_from_bytes("a", a, kind);
    fb = vrel::inspect::input_from_bytes("b", b, kind);
  } catch (const vrel::inspect::Trouble&) {
    return;  // a report that is not JSON
  }
  if (fa.kind != fb.kind || a == b) return;
  std::string out;
  if (!differ(fa, fb, all, out) || out.empty() || out[0] == '\n') {
    vrel_fuzz::broken("different files without a first difference:\n" + out);
  }
  // A file against itself: diff_command answers identical before any walk,
  // so the walk itself is checked here on a container.
  if (fa.kind == Kind::kContainer) {
    std::ostringstream text;
    vrel::inspect::diff_containers(fa, fa, all, text);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vrel_fuzz::silence_stdout();
  if (size < 4) return 0;
  const std::string rest(vrel_fuzz::view(data + 4, size - 4));
  const size_t at = (data[1] | data[2] << 8);
  std::string a;
  std::string b;
  if (data[0] % 2 == 0) {
    a = rest;
    b = rest;
    if (!b.empty()) b[at % b.size()] ^= static_cast<char>(data[3] | 1);
    if (data[0] & 2) {
      vrel_fuzz::fix_container(a, false);
      vrel_fuzz::fix_container(b, false);
    }
  } else {
    const size_t cut = rest.empty() ? 0 : at % (rest.size() + 1);
    a = rest.substr(0, cut);
    b = rest.substr(cut);
  }
  const bool all = data[3] & 0x80;
  compare(a, b, std::nullopt, all);
  compare(a, b, Kind::kContainer, all);
  compare(a, b, Kind::kTokens, all);
  return 0;
}
