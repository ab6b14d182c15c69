// The API cases: inputs made here, containers and token streams made by the
// command from them, and damaged copies of those.
#include "api/cases.h"

#include <stdexcept>

namespace vrel_test {

namespace {

// Builds the table of inputs that the API tests replay, together with the class of failure
// expected for each. Plain inputs come from seeded generators; containers and token streams come
// from running the command on them, and the refused cases are mostly cuts or one-bit changes of
// those. The flag here picks which output to return, so it must name one that the mode writes:
// tokens for kLz77Compress, the container for kEncode. A command that fails here throws, since no
// case could be built on it.
std::string made_by_command(Mode mode, const std::string& input, bool container) {
  const Outputs made = run_command(mode, input, {});
  if (made.status != 0) throw std::runtime_error("vrel failed making a case: " + made.message);
  return container ? *made.container : *made.tokens;
}

// Takes a copy, so the good container stays usable for other cases. The XOR changes exactly one
// bit, so the byte is sure to differ, and at() throws if the position is outside the string.
std::string with_byte_flipped(std::string bytes, size_t at) {
  bytes.at(at) ^= 0x10;
  return bytes;
}

// Class names as both APIs spell them; the tests compare them as text.
constexpr const char* kCheck = "failed check";
constexpr const char* kLimit = "format limit";

// The order inside matters: tokens and containers are made first because several cases share them,
// both whole and damaged.
std::vector<Case> make_cases() {
  const std::string text = text_like(70000, 1);
  const std::string noise = random_bytes(5000, 2);
  const std::string small = "abcabcabc";
  const std::string mix = mixed(3);
  const std::string text_tokens = made_by_command(Mode::kLz77Compress, text, false);
  const std::string text_container = made_by_command(Mode::kCompress, text, true);
  const std::string small_container = made_by_command(Mode::kCompress, small, true);
  // A match before any data: the decompressor's diagnostic, and decoding goes on.
  const std::string uninit_tokens = token_bytes({97, 256, 2, 256, 4096});
  const std::string uninit_container = made_by_command(Mode::kEncode, uninit_tokens, true);

  // Fields are label, mode, input, split lengths and expected class; nullptr as the class means
  // the command accepts the case.
  std::vector<Case> cases = {
      {"small -c", Mode::kCompress, small, {}, nullptr},
      {"empty -c", Mode::kCompress, "", {}, nullptr},
      {"text -c", Mode::kCompress, text, {}, nullptr},
      {"noise -c", Mode::kCompress, noise, {}, nullptr},
      {"text -9", Mode::kBest, text, {}, nullptr},
      {"noise -9", Mode::kBest, noise, {}, nullptr},
      {"text -c -s", Mode::kCompress, text, {8192, 4096, 65536}, nullptr},
      {"text -9 -s (split unused)", Mode::kBest, text, {8192}, nullptr},
      {"mixed -c", Mode::kCompress, mix, {}, nullptr},
      {"mixed -9", Mode::kBest, mix, {}, nullptr},
      {"mixed tokens -9 -f",
       Mode::kBestEncode,
       made_by_command(Mode::kLz77Compress, mix, false),
       {},
       nullptr},
      {"mixed -d", Mode::kDecompress, made_by_command(Mode::kBest, mix, true), {}, nullptr},
      {"text -z -c", Mode::kLz77Compress, text, {}, nullptr},
      {"text tokens -f -c", Mode::kEncode, text_tokens, {}, nullptr},
      {"text tokens -9 -f", Mode::kBestEncode, text_tokens, {}, nullptr},
      {"uninit tokens -f -c", Mode::kEncode, uninit_tokens, {}, nullptr},
      {"text -d", Mode::kDecompress, text_container, {}, nullptr},
      {"small -d", Mode::kDecompress, small_container, {}, nullptr},
      {"uninit -d", Mode::kDecompress, uninit_container, {}, nullptr},
      {"text -f -d", Mode::kDecode, text_container, {}, nullptr},
      {"text tokens -z -d", Mode::kLz77Decompress, text_tokens, {}, nullptr},
      {"uninit tokens -z -d", Mode::kLz77Decompress, uninit_tokens, {}, nullptr},
      // Refused.
      {"split length off the block unit", Mode::kCompress, text, {100}, kLimit},
      {"magic damaged -d", Mode::kDecompress, with_byte_flipped(text_container, 0), {}, kCheck},
      {"file CRC damaged -d", Mode::kDecompress, with_byte_flipped(text_container, 12), {}, kCheck},
      {"payload damaged -d",
       Mode::kDecompress,
       with_byte_flipped(text_container, text_container.size() - 3),
       {},
       kCheck},
      {"block header damaged -f -d",
       Mode::kDecode,
       with_byte_flipped(small_container, 40),
       {},
       kCheck},
      {"truncated -d", Mode::kDecompress, text_container.substr(0, 100), {}, kCheck},
      {"odd token stream -z -d", Mode::kLz77Decompress, text_tokens.substr(1), {}, kCheck},
      {"token above 511 -z -d", Mode::kLz77Decompress, token_bytes({97, 600}), {}, kCheck},
      {"tokens cut before the end marker -z -d",
       Mode::kLz77Decompress,
       text_tokens.substr(0, 8000),
       {},
       kCheck},
      {"odd token stream -f -c", Mode::kEncode, text_tokens.substr(1), {}, kCheck},
  };
  return cases;
}

}  // namespace

// The table is built on the first call, and later calls return the same vector, so references to
// it stay valid until the program ends. If building throws, the next call tries again.
const std::vector<Case>& api_cases() {
  static const std::vector<Case> cases = make_cases();
  return cases;
}

}  // namespace vrel_test
