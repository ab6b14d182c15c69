// Coverage of a vector set, read back from its containers: each block's code
// tables (as the decoder reads them) and the items its payload decodes to.
// A code length counts when a decoded item uses a code of that length; a
// distance code's largest extra value when a decoded distance is the code's
// last one (4096, the end marker's distance, for code 23). The decoder
// checks reached are those the invalid vectors break, each verified against
// the library when the vector was made.
#include "inspect/vectors/coverage.h"

#include <map>
#include <set>

#include "common/format.h"
#include "inspect/vectors/block_builder.h"
#include "vrel/block_layout.h"
#include "vrel/block_scan.h"
#include "vrel/byte_order.h"

namespace vrel::inspect::vectors {

namespace {

struct Reached {
  std::set<unsigned> literal_lengths, dist_lengths, dist_codes, largest_extra, length_tokens,
      literals;
};

void scan_container(const std::string& container, Reached& r) {
  for (const size_t offset : block_offsets(container)) {
    TokenStore tokens;
    const BlockScan scan = scan_block(std::string_view(container).substr(offset), tokens);
    const std::string_view t = tokens.view();
    const auto* p = bytes_of(t.data());
    for (size_t i = 0; i + 1 < t.size(); i += 2) {
      const uint16_t symbol = load_le16(p + i);
      r.literal_lengths.insert(static_cast<unsigned>(scan.literal_codes.at(symbol).size()));
      if (symbol < kFirstLengthToken) {
        r.literals.insert(symbol);
        continue;
      }
      if (i + 3 >= t.size()) break;
      i += 2;
      const uint16_t distance = load_le16(p + i);
      if (distance != kEndMarkerDistance) r.length_tokens.insert(symbol);
      unsigned code = kDistCodeCount - 1;
      while (kDistBase[code] > distance) --code;
      r.dist_codes.insert(code);
      r.dist_lengths.insert(static_cast<unsigned>(scan.dist_codes.at(code).size()));
      if (distance - kDistBase[code] == (1 << dist_extra_bits(code)) - 1)
        r.largest_extra.insert(code);
    }
  }
}

nlohmann::json feature(const std::set<unsigned>& reached, unsigned first, unsigned last,
                       bool& complete) {
  nlohmann::json f = nlohmann::json::object();
  nlohmann::json missing = nlohmann::json::array();
  unsigned count = 0;
  for (unsigned v = first; v <= last; ++v) {
    if (reached.count(v)) {
      ++count;
    } else {
      missing.push_back(v);
    }
  }
  f["total"] = last - first + 1;
  f["reached"] = count;
  f["missing"] = missing;
  complete = complete && missing.empty();
  return f;
}

// The checks of the decoder: those of the container, of the block and its
// tables, and of the decompressor that the container decoder runs.
bool decoder_check(Failure id) {
  const auto in = [id](Failure a, Failure b) { return id >= a && id <= b; };
  return in(Failure::kTreeAlphabet, Failure::kTreeLengthsDecrease) ||
         in(Failure::kDecompressOddLength, Failure::kDecompressDistanceRange) ||
         in(Failure::kBlockShort, Failure::kDecodedDistanceRange) ||
         in(Failure::kFileShort, Failure::kCheckpointCrc);
}

// Checks that no container reaches, because the format or an earlier check
// rules their fault out.
const std::map<Failure, const char*>& unreachable() {
  static const std::map<Failure, const char*> table = {
      {Failure::kTreeAlphabet, "the table parameters are fixed by the format"},
      {Failure::kTreeIndexShort, "a block header always holds both table indexes whole"},
      {Failure::kTreeLengthsDecrease,
       "lengths derived from table0 never decrease: positions only move forward"},
      {Failure::kBlockShort, "the block's chead must lie within the total size first"},
      {Failure::kPayloadShort, "the block's extent must lie within the total size first"},
      {Failure::kDecodedSymbolRange, "literal/length symbol fields have 9 bits"},
      {Failure::kDecodedDistanceRange, "a code below 24 and its extra bits give 1 to 4096"},
      {Failure::kDecompressOddLength, "the block decoder writes whole 16-bit tokens"},
      {Failure::kDecompressSymbolRange, "decoded literal/length symbols are below 512"},
      {Failure::kDecompressDistanceRange,
       "decoded distances are 1 to 4096, and 4096 ends the stream"},
  };
  return table;
}

}  // namespace

nlohmann::json coverage(const std::vector<Vector>& vectors) {
  Reached r;
  std::set<Failure> checks;
  for (const Vector& v : vectors) {
    if (v.family == Family::kEncoder) scan_container(v.container, r);
    if (v.family == Family::kValid) scan_container(v.input, r);
    if (v.family == Family::kInvalid) checks.insert(v.check);
  }
  bool complete = true;
  nlohmann::json c = nlohmann::json::object();
  c["literal_code_lengths"] = feature(r.literal_lengths, 1, kLiteralMaxCodeLength, complete);
  c["distance_code_lengths"] = feature(r.dist_lengths, 1, kDistMaxCodeLength, complete);
  c["distance_codes"] = feature(r.dist_codes, 0, kDistCodeCount - 1, complete);
  c["largest_extra_values"] = feature(r.largest_extra, 0, kDistCodeCount - 1, complete);
  c["length_tokens"] = feature(r.length_tokens, kFirstLengthToken, kLastLengthToken, complete);
  c["literals"] = feature(r.literals, 0, kFirstLengthToken - 1, complete);
  nlohmann::json reached = nlohmann::json::array();
  nlohmann::json missing = nlohmann::json::array();
  nlohmann::json not_reachable = nlohmann::json::array();
  unsigned total = 0;
  for (const FailureEntry& entry : failure_table()) {
    if (!decoder_check(entry.id)) continue;
    nlohmann::json check = {{"condition", entry.text}, {"words", entry.description}};
    const auto why = unreachable().find(entry.id);
    if (why != unreachable().end()) {
      check["why"] = why->second;
      not_reachable.push_back(std::move(check));
      continue;
    }
    ++total;
    if (checks.count(entry.id)) {
      reached.push_back(std::move(check));
    } else {
      missing.push_back(std::move(check));
    }
  }
  complete = complete && missing.empty();
  c["decoder_checks"] = {{"total", total},
                         {"reached", reached.size()},
                         {"checks", reached},
                         {"missing", missing},
                         {"not_reachable", not_reachable}};
  c["complete"] = complete;
  return c;
}

}  // namespace vrel::inspect::vectors
