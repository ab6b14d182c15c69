// Builds the encoder's flat code tables and the per-distance split table.
#include "vrel/flat_codes.h"

#include "optimizers/optimizers.h"
#include "vrel/bit_string.h"

namespace vrel {

namespace {

template <size_t N>
void flatten(const CodeMap& codes, std::array<FlatCode, N>& table) {
  for (const auto& [symbol, code] : codes) {
    if (symbol >= N) continue;
    FlatCode& entry = table[symbol];
    entry.present = true;
    if (code.size() > kMaxFlatCodeLength) {
      entry.length = kLongCode;
      entry.text = &code;
      continue;
    }
    entry.value = static_cast<uint32_t>(bits_value(code, 0, code.size()));
    entry.length = static_cast<uint8_t>(code.size());
  }
}

std::array<DistSplit, 4097> make_dist_splits() {
  std::array<DistSplit, 4097> splits{};
  for (unsigned distance = 1; distance < splits.size(); ++distance) {
    const DistCode split(static_cast<uint16_t>(distance));
    splits[distance].code = static_cast<uint8_t>(split.code);
    splits[distance].extra_bits = static_cast<uint8_t>(split.extra.size());
    splits[distance].extra_value =
        static_cast<uint16_t>(bits_value(split.extra, 0, split.extra.size()));
  }
  return splits;
}

}  // namespace

FlatCodes flatten_codes(const CodeMap& literal_codes, const CodeMap& dist_codes) {
  FlatCodes codes;
  flatten(literal_codes, codes.literal);
  flatten(dist_codes, codes.dist);
  return codes;
}

const std::array<DistSplit, 4097>& dist_splits() {
  static const std::array<DistSplit, 4097> splits = make_dist_splits();
  return splits;
}

}  // namespace vrel
