// The entropy bound of a payload (see the header).
#include "optimizers/payload_bound.h"

#include <algorithm>
#include <cmath>

#include "common/format.h"

namespace vrel {

namespace {

// Relative and absolute margins, in bits, taken off the computed entropy:
// the rounding error of the sums is below 1e-12 of them.
constexpr double kRelativeMargin = 1e-9;
constexpr double kBitsMargin = 1.0;

template <size_t N>
double entropy_bits(const std::array<uint32_t, N>& counts) {
  double total = 0;
  double sum = 0;
  for (const uint32_t count : counts) {
    if (count == 0) continue;
    const double c = count;
    total += c;
    sum += c * std::log2(c);
  }
  return total > 0 ? total * std::log2(total) - sum : 0;
}

}  // namespace

uint32_t payload_bytes_lower_bound(const FlatCounts<uint32_t>& counts) {
  uint64_t extra = 0;
  for (unsigned c = 0; c < kDistCodeCount; ++c)
    extra += uint64_t{counts.dist[c]} * dist_extra_bits(c);
  const double entropy = entropy_bits(counts.literal) + entropy_bits(counts.dist);
  const double bound = std::max(0.0, entropy * (1 - kRelativeMargin) - kBitsMargin);
  const double bits = std::min(bound + static_cast<double>(extra), 4294967295.0 - kPayloadWordBits);
  return payload_bytes_of_bits(static_cast<uint32_t>(bits));
}

}  // namespace vrel
