// The entropy bound of a payload: never above the payload of the codes the
// builder gives, on counts of every shape (one and two symbols, uniform and
// steep distributions, full alphabets, counts up to a whole block).
#include "optimizers/payload_bound.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "optimizers/block_stats.h"

namespace vrel {
namespace {

// Builds code lengths for both alphabets from the counts, then prices those same counts with them;
// the result is the exact size each bound is held against.
uint32_t exact_payload(const FlatCounts<uint32_t>& counts) {
  LiteralLengths literal_lengths;
  DistLengths dist_lengths;
  literal_code_lengths(counts.literal, literal_lengths);
  dist_code_lengths(counts.dist, dist_lengths);
  return payload_bytes(counts, literal_lengths, dist_lengths);
}

TEST(PayloadBound, NeverAboveTheBuiltCodesPayload) {
  struct Case {
    std::string name;
    FlatCounts<uint32_t> counts;
  };
  std::vector<Case> cases;
  // Runs the fill at once, so a lambda that captures a loop variable or the generator by reference
  // is finished with it before the next case.
  const auto add = [&](std::string name, auto fill) {
    Case c{std::move(name), {}};
    fill(c.counts);
    cases.push_back(c);
  };
  add("one literal", [](auto& c) { c.literal[7] = 1; });
  add("one literal many times", [](auto& c) { c.literal[7] = 2097152; });
  // Symbol 256 is followed by a distance in a stream, so its 3 uses pair with 3 distance counts.
  add("two symbols", [](auto& c) {
    c.literal['a'] = 1000;
    c.literal[256] = 3;
    c.dist[23] = 3;
  });
  add("uniform full alphabets", [](auto& c) {
    for (auto& x : c.literal) x = 4096;
    for (auto& x : c.dist) x = 4096;
  });
  add("powers of two (codes of exactly their entropy)", [](auto& c) {
    for (unsigned s = 0; s < 20; ++s) c.literal[s] = 1u << (20 - s);
    c.literal[20] = 1;
  });
  // The added 1 keeps all 512 symbols in use: from s = 29 on the power term truncates to 0 and the
  // count is 1.
  add("steep geometric", [](auto& c) {
    for (unsigned s = 0; s < 512; ++s)
      c.literal[s] = static_cast<uint32_t>(2000000 * std::pow(0.6, s)) + 1;
  });
  // A fixed seed gives the same 300 cases on every run, so a failing case name can be reproduced.
  std::mt19937 rng(17);
  for (int k = 0; k < 300; ++k) {
    add("random " + std::to_string(k), [&](auto& c) {
      const unsigned used = 1 + rng() % 512;
      const uint32_t scale = 1u << (rng() % 21);
      // Symbols may repeat and then add up, so used is only an upper limit on the distinct ones; a
      // scale of 1 adds exactly 1 each time.
      for (unsigned i = 0; i < used; ++i) c.literal[rng() % 512] += 1 + rng() % scale;
      for (unsigned i = 0; i < rng() % 40; ++i) c.dist[rng() % 24] += 1 + rng() % scale;
    });
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t exact = exact_payload(c.counts);
    const uint32_t bound = payload_bytes_lower_bound(c.counts);
    EXPECT_LE(bound, exact);
  }
}

}  // namespace
}  // namespace vrel
