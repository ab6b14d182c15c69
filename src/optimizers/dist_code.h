// Distance codes: a distance split into its code and extra bits (DistCode),
// and the same split as flat per-distance tables for hot loops. The code
// bases and extra-bit counts are the format's (common/format.h).
#pragma once

#include <cstdint>
#include <string>

#include "common/format.h"

namespace vrel {

// A distance (1..4096) split into a distance code (0..23) and its extra bits,
// most significant bit first.
struct DistCode {
  uint16_t code = 0;
  std::string extra;
  explicit DistCode(uint16_t distance);
};

// Flat per-distance tables for hot loops, indexed by distance 1..4096 (entry 0
// is unused): the distance code, its number of extra bits and the value those
// bits carry (distance - kDistBase[code]). They agree with DistCode.
struct DistTables {
  uint8_t code[kMaxDistance + 1];
  uint8_t extra_bits[kMaxDistance + 1];
  uint16_t extra_value[kMaxDistance + 1];
};

constexpr DistTables make_dist_tables() {
  DistTables tables{};
  unsigned code = 0;
  for (unsigned distance = 1; distance <= kMaxDistance; ++distance) {
    while (code + 1 < kDistCodeCount && kDistBase[code + 1] <= distance) ++code;
    tables.code[distance] = static_cast<uint8_t>(code);
    tables.extra_bits[distance] = static_cast<uint8_t>(dist_extra_bits(code));
    tables.extra_value[distance] = static_cast<uint16_t>(distance - kDistBase[code]);
  }
  return tables;
}
inline constexpr DistTables kDistTables = make_dist_tables();

}  // namespace vrel
