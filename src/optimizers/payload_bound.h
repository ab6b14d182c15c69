// A lower bound of a block's payload size that costs no code construction.
//
// Whatever prefix code a block gets, its symbols cost at least their entropy:
// for counts c_s summing to N, sum c_s * length_s >= N log2 N - sum c_s log2
// c_s (Gibbs' inequality; the codes the builder gives are prefix codes, so
// their lengths satisfy Kraft's inequality). The distance codes' extra bits
// are exact. The bound is computed in double precision and then lowered by a
// margin far above its rounding error, and padded like a payload, so it never
// exceeds payload_bytes of the block's real code lengths.
//
// The merge criteria are monotone in the merged payload (a larger payload is
// never more acceptable), so a candidate that its bound already makes them
// reject is rejected without building its codes.
#pragma once

#include <cstdint>

#include "optimizers/block_stats.h"

namespace vrel {

uint32_t payload_bytes_lower_bound(const FlatCounts<uint32_t>& counts);

}  // namespace vrel
