// DistCode: a distance 1..4096 split into one of 24 distance codes and the
// extra bits that locate it inside the code's range, most significant bit
// first. Code c covers kDistBase[c] .. kDistBase[c + 1] - 1 (4096 for code 23)
// and carries dist_extra_bits(c) extra bits.
#include "optimizers/dist_code.h"

#include "common/check.h"
#include "common/format.h"

namespace vrel {

namespace {
// Codes 0..3 stand for distances 1..4 directly and carry no extra bits.
constexpr uint16_t kDirectDistances = 4;
constexpr unsigned kFirstRangeCode = 4;
}  // namespace

DistCode::DistCode(uint16_t distance) {
  VREL_CHECK(distance != 0 && distance <= kMaxDistance, kDistCodeRange);
  if (distance <= kDirectDistances) {
    code = distance - 1;
    return;
  }
  unsigned c = kFirstRangeCode;
  while (c + 1 < kDistCodeCount && kDistBase[c + 1] <= distance) ++c;
  code = static_cast<uint16_t>(c);
  const unsigned bits = dist_extra_bits(c);
  const unsigned value = distance - kDistBase[c];
  extra.resize(bits);
  for (unsigned k = 0; k < bits; ++k) extra[k] = (value >> (bits - 1 - k)) & 1 ? '1' : '0';
}

}  // namespace vrel
