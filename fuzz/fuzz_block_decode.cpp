// Fuzz target: the block decoder on one block.
//
// The view handed to BlockDecode is exactly the input, so any read past the
// block's bytes is an out-of-bounds report. Bytes 8 to 15 of a block (the
// container's checkpoint words) do not matter to the block decoder; byte 8
// carries the harness's flags instead: bit 0 repairs both CRCs so that the
// mutated tables and payload get decoded, bit 1 first sets the payload length
// to the bytes actually present.
// Properties: no crash or sanitizer report; an accepted block writes an even
// number of bytes, each token a literal/length value below 512 or a distance
// 1..4096, and its record's "block_size" is chead[0] + 737.
#include <sstream>
#include <string>

#include "container_fixup.h"
#include "fuzz_common.h"
#include "vrel/block_codec.h"

namespace {

constexpr uint8_t kFlagRepairCrcs = 0x01;
constexpr uint8_t kFlagFitLength = 0x02;
constexpr size_t kFlagsByte = 8;
constexpr size_t kSmallestBlock = vrel_fuzz::kHeader + 8;

void decode(std::string_view block) {
  std::ostringstream out;
  nlohmann::json record;
  if (!vrel_fuzz::accepts([&] { record = vrel::BlockDecode(out, block); })) return;
  const std::string tokens = out.str();
  if (tokens.size() % 2 != 0) vrel_fuzz::broken("odd token output");
  if (record.at("block_size").get<uint64_t>() !=
      uint64_t{static_cast<uint32_t>(vrel_fuzz::load32(block, 0) + 737)}) {
    vrel_fuzz::broken("block_size differs from chead[0] + 737");
  }
  bool distance = false;
  for (size_t i = 0; i < tokens.size() / 2; ++i) {
    const unsigned t = vrel_fuzz::token_at(tokens, i);
    if (distance ? (t == 0 || t > 4096) : t >= 512) vrel_fuzz::broken("invalid token written");
    distance = !distance && t >= 256;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  vrel_fuzz::silence_stdout();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view block = vrel_fuzz::view(data, size);
  decode(block);
  if (size <= kFlagsByte) return 0;
  const uint8_t flags = data[kFlagsByte];
  if (!(flags & (kFlagRepairCrcs | kFlagFitLength))) return 0;
  std::string repaired(block);
  if ((flags & kFlagFitLength) && size >= kSmallestBlock) {
    vrel_fuzz::store32(repaired, 0, static_cast<uint32_t>(size - vrel_fuzz::kHeader - 1));
  }
  if (flags & kFlagRepairCrcs) vrel_fuzz::fix_block(repaired, 0);
  decode(vrel_fuzz::ExactCopy(repaired).view());
  return 0;
}
