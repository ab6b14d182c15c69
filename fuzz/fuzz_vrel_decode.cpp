// Fuzz target: the container decoder on whole file bytes.
//
// Each input is decoded three times: as given (this reaches the header,
// size and file-CRC checks), with its block and file CRCs repaired (this
// reaches the block decoder and the block walk), and with the origin size and
// checkpoints rewritten too (this reaches the checkpoint checks with
// mutated blocks). The repaired copies take their flags from byte 12, part of
// the file CRC, which the repair overwrites anyway.
// Properties: no crash or sanitizer report; a rejected container writes
// nothing to the token stream; an accepted one writes a token stream that
// decompresses to exactly fhead[1] bytes.
#include <sstream>
#include <string>

#include "container_fixup.h"
#include "fuzz_common.h"
#include "lz77/lz77.h"
#include "vrel/vrel.h"

namespace {

constexpr uint8_t kFlagRepairCheckpoints = 0x01;

void decode(std::string_view file) {
  std::ostringstream out;
  nlohmann::json report;
  if (!vrel_fuzz::accepts([&] { report = vrel::VrelDecode(out, file); })) {
    if (out.tellp() != 0) vrel_fuzz::broken("a rejected container wrote tokens");
    return;
  }
  if (!report.is_array()) vrel_fuzz::broken("the report is not an array");
  const std::string tokens = out.str();
  const std::string origin = vrel::decompress_to_string(tokens, vrel::kMaxOffset);
  if (origin.size() != vrel_fuzz::load32(file, 4)) {
    vrel_fuzz::broken("an accepted container restores another size than its header says");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  vrel_fuzz::silence_stdout();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view file = vrel_fuzz::view(data, size);
  decode(file);
  if (size < vrel_fuzz::kFileHeader) return 0;
  const bool checkpoints = data[12] & kFlagRepairCheckpoints;
  std::string repaired(file);
  vrel_fuzz::fix_container(repaired, false);
  decode(vrel_fuzz::ExactCopy(repaired).view());
  if (checkpoints) {
    vrel_fuzz::fix_container(repaired, true);
    decode(vrel_fuzz::ExactCopy(repaired).view());
  }
  return 0;
}
