// Shared helpers of the huffman tests: random count maps shaped like the
// block alphabets, a literal reference of the code builder, and the code
// properties the table index relies on.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "huffman/huffman.h"

namespace vrel::huffman_test {

// The literal code builder: a tree of MinHeapNode built with
// std::priority_queue, storeCodes, std::sort by code length, then the
// canonical assignment. libstdc++'s heap and sort follow the same tie rules as
// the module's own, so this is an oracle for the order of equal elements.
CodeMap literal_huffman_codes(const CountMap& counts, size_t Max_code_length);

// Shapes of random count maps.
enum class CountShape {
  kSkewed,     // a few frequent symbols and a long tail, like literal data
  kEqual,      // many equal counts
  kOnes,       // every count 1
  kTwoLevels,  // counts from a tiny set of values, many ties
};

// A random count map of 3..max_symbols symbols drawn from [0, alphabet),
// counts at least 1 and summing to at most max_total.
CountMap random_counts(std::mt19937_64& rng, size_t alphabet, size_t max_symbols, CountShape shape,
                       uint64_t max_total);

// Checks the canonical code properties; returns an empty string when they
// hold, otherwise a description of the first violation.
std::string code_property_violation(const CodeMap& codes, size_t Max_code_length);

// The (symbol, code) pairs ordered by code value.
std::vector<std::pair<uint16_t, std::string>> codes_by_value(const CodeMap& codes);

}  // namespace vrel::huffman_test
