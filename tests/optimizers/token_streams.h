// Test helpers: token streams built item by item, and synthetic streams whose
// statistics change from region to region (so that some merges pay off and
// others do not).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace vrel::testing {

// A token stream assembled from items.
class StreamBuilder {
 public:
  StreamBuilder& token(uint16_t value) {
    bytes_.push_back(static_cast<char>(value & 0xFF));
    bytes_.push_back(static_cast<char>(value >> 8));
    return *this;
  }
  StreamBuilder& literal(uint8_t byte) { return token(byte); }
  StreamBuilder& match(uint16_t length, uint16_t distance) {
    return token(static_cast<uint16_t>(length + 253)).token(distance);
  }
  StreamBuilder& literals(size_t count, uint8_t byte = 'a') {
    for (size_t i = 0; i < count; ++i) literal(byte);
    return *this;
  }
  StreamBuilder& end_marker() { return token(256).token(4096); }
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

// Tokens of a stream as 16-bit values.
inline std::vector<uint16_t> tokens_of(const std::string& bytes) {
  std::vector<uint16_t> tokens(bytes.size() / 2);
  for (size_t i = 0; i < tokens.size(); ++i)
    tokens[i] = static_cast<uint16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                      (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
  return tokens;
}

// A stream of `items` items followed by the end marker. The stream is cut
// into regions of random size; each region draws literals from its own
// alphabet (size and skew vary) and matches with its own rate, lengths and
// distances.
inline std::string synthetic_stream(size_t items, uint32_t seed, size_t min_region = 500,
                                    size_t max_region = 20000) {
  std::mt19937 rng(seed);
  StreamBuilder stream;
  size_t produced = 0;
  while (produced < items) {
    const size_t region = std::min(
        items - produced, std::uniform_int_distribution<size_t>(min_region, max_region)(rng));
    const int alphabet = std::uniform_int_distribution<int>(2, 256)(rng);
    const int first = std::uniform_int_distribution<int>(0, 256 - alphabet)(rng);
    const double skew = std::uniform_real_distribution<double>(0.0, 2.0)(rng);
    const double match_rate = std::uniform_real_distribution<double>(0.0, 0.6)(rng);
    const int max_length = std::uniform_int_distribution<int>(3, 258)(rng);
    const int max_distance = std::uniform_int_distribution<int>(1, 4095)(rng);
    std::vector<double> weights(alphabet);
    for (int k = 0; k < alphabet; ++k) weights[k] = 1.0 / std::pow(k + 1.0, skew);
    std::discrete_distribution<int> pick_literal(weights.begin(), weights.end());
    std::bernoulli_distribution is_match(match_rate);
    std::geometric_distribution<int> length_step(0.2);
    std::uniform_int_distribution<int> distance(1, max_distance);
    for (size_t k = 0; k < region; ++k) {
      if (is_match(rng)) {
        const int length = std::min(max_length, 3 + length_step(rng));
        stream.match(static_cast<uint16_t>(length), static_cast<uint16_t>(distance(rng)));
      } else {
        stream.literal(static_cast<uint8_t>(first + pick_literal(rng)));
      }
    }
    produced += region;
  }
  stream.end_marker();
  return stream.bytes();
}

}  // namespace vrel::testing
