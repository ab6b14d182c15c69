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
// decompresses to exactly fhead[1] bytes; the streaming decoder shows the
// same outcome (the same failed check, or the same report and tokens) and the
// same console output.
#include <iostream>
#include <sstream>
#include <string>

#include "common/format.h"
#include "container_fixup.h"
#include "fuzz_common.h"
#include "lz77/lz77.h"
#include "vrel/vrel.h"

namespace {

constexpr uint8_t kFlagRepairCheckpoints = 0x01;

struct Outcome {
  std::string failure;  // empty when accepted
  std::string console;
  std::string tokens;
  nlohmann::json report;
};

template <typename Decoder>
Outcome run(Decoder&& decoder, std::string_view file) {
  Outcome outcome;
  std::ostringstream console;
  std::streambuf* const previous = std::cout.rdbuf(console.rdbuf());
  std::ostringstream out;
  try {
    outcome.report = decoder(out, file);
  } catch (const vrel::CheckFailure& failure) {
    outcome.failure = failure.what();
  } catch (const std::exception& error) {
    std::cout.rdbuf(previous);
    throw;
  }
  std::cout.rdbuf(previous);
  outcome.console = console.str();
  outcome.tokens = out.str();
  return outcome;
}

void decode(std::string_view file) {
  const Outcome whole =
      run([](std::ostream& out, std::string_view f) { return vrel::VrelDecode(out, f); }, file);
  const Outcome streaming =
      run([](std::ostream& out, std::string_view f) { return vrel::VrelDecodeStreaming(out, f); },
          file);
  if (streaming.failure != whole.failure) {
    vrel_fuzz::broken("the decoders fail differently: '" + whole.failure + "' and '" +
                      streaming.failure + "'");
  }
  if (streaming.console != whole.console) vrel_fuzz::broken("the decoders print differently");
  if (!whole.failure.empty()) {
    if (!whole.tokens.empty()) vrel_fuzz::broken("a rejected container wrote tokens");
    return;
  }
  if (streaming.tokens != whole.tokens || streaming.report != whole.report) {
    vrel_fuzz::broken("the decoders accept with different tokens or reports");
  }
  const nlohmann::json& report = whole.report;
  if (!report.is_array()) vrel_fuzz::broken("the report is not an array");
  const std::string& tokens = whole.tokens;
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
