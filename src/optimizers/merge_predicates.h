// The arithmetic of the two merge criteria, on the two sizes they read from a
// block's statistics (uncompressed bytes and payload bytes). The public
// predicates and the flat search share it, so both decide alike.
#pragma once

#include <cstdint>

#include "common/format.h"

namespace vrel {

// Ratios are coded bytes per uncompressed byte, scaled by this factor.
inline constexpr uint64_t kRatioScale = 10000;

// Coded size of a block, header included, in unsigned 32-bit arithmetic.
constexpr uint32_t coded_bytes(uint32_t payload_size) { return payload_size + kBlockHeaderSize; }

// The merged block's scaled ratio; only called for a non-zero origin size.
constexpr uint64_t merged_ratio(uint32_t origin_size, uint32_t payload_size) {
  return uint64_t(coded_bytes(payload_size)) * kRatioScale / origin_size;
}

// True when the merge codes no worse per uncompressed byte than the part
// (its ratio is at most the part's), so the part does not stand in its way.
// A part of origin size 0 never does.
constexpr bool part_allows_ratio(uint32_t origin_size, uint32_t payload_size, uint64_t ratio) {
  return !(uint64_t(origin_size) * ratio > uint64_t(coded_bytes(payload_size)) * kRatioScale);
}

}  // namespace vrel
