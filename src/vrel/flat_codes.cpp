// Builds the encoder's flat code tables from the code maps.
#include "vrel/flat_codes.h"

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
      // This points into the caller's map instead of copying, so the code maps must outlive the
      // returned tables and keep this entry unchanged.
      entry.text = &code;
      continue;
    }
    // Leading zeros vanish from the value: codes "01" and "1" both give 1, and only their lengths,
    // 2 and 1, tell them apart.
    entry.value = static_cast<uint32_t>(bits_value(code, 0, code.size()));
    entry.length = static_cast<uint8_t>(code.size());
  }
}

}  // namespace

FlatCodes flatten_codes(const CodeMap& literal_codes, const CodeMap& dist_codes) {
  FlatCodes codes;
  flatten(literal_codes, codes.literal);
  flatten(dist_codes, codes.dist);
  return codes;
}

}  // namespace vrel
