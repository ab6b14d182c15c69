// Conformance vectors: files that reach the corners of the format, each with
// the result any conforming implementation must give.
//
// Three families. An encoder vector is an input file with the options it is
// compressed with and vrel's outputs for it (token file, container, report);
// a conforming encoder writes the same bytes. A valid vector is a container
// the format allows though vrel's encoder never writes it (its own code
// tables, blocks cut anywhere, bits after the end marker); a decoder must
// restore its data. An invalid vector is a container that breaks exactly one
// check of the decoder, with every other field (CRCs included) consistent; a
// decoder must refuse it, and vrel names the check by its condition text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/failures.h"

namespace vrel::inspect::vectors {

enum class Family { kEncoder, kValid, kInvalid };
enum class Scale { kSmall, kFull };

// "encoder", "valid", "invalid".
const char* family_name(Family family);

struct Vector {
  std::string name;  // unique, also the stem of its files
  Family family = Family::kEncoder;
  std::string corner;  // what it covers, in words
  // The input: the data to compress (encoder) or the container (valid, invalid).
  std::string input;
  // Encoder: vrel's options before the input; "-s" is followed by the split
  // file, whose text is split_text.
  std::vector<std::string> args;
  std::optional<std::string> split_text;
  // Expected results: tokens (encoder and valid), container, report and the
  // LZ77 stage's statistics line (encoder, unless the input is a token
  // stream), data (valid).
  std::string tokens;
  std::string container;
  std::string report;
  std::string statistics;
  std::string data;
  // Invalid: the check the container breaks.
  Failure check = Failure::kFileShort;
};

// A deterministic generator of 64-bit words (splitmix64): the same seed gives
// the same vectors on every machine.
class Rng {
 public:
  explicit Rng(uint64_t seed) : state_(seed) {}
  uint64_t next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // A number below bound (bound > 0).
  uint32_t below(uint32_t bound) { return static_cast<uint32_t>(next() % bound); }
  std::string bytes(size_t n) {
    std::string out(n, '\0');
    for (char& c : out) c = static_cast<char>(next() & 0xFF);
    return out;
  }

 private:
  uint64_t state_;
};

// The families; each vector's expected results were checked against the
// library before it is returned (a vector that does not come out as planned
// throws std::runtime_error).
std::vector<Vector> encoder_vectors(Rng& rng, Scale scale);
std::vector<Vector> valid_vectors(Rng& rng, Scale scale);
std::vector<Vector> invalid_vectors(Rng& rng);

}  // namespace vrel::inspect::vectors
