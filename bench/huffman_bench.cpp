// Huffman coding speed: code construction for both block alphabets (map and
// flat forms), the table index and the decoding tree.
//
// Counts are synthetic but shaped like real blocks: a Zipf-like literal/
// length distribution over all 512 symbols (a full 2097152-symbol block, and
// a small 4096-symbol block as the split search sees it) and a smooth
// distance-code distribution over the 24 codes. One more case takes the byte
// histogram of a text file of the sample corpus (about 80 distinct symbols),
// when the corpus is there.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

#include "huffman/huffman.h"

namespace {

using namespace vrel;

// Rank r gets a share of total proportional to 1/(r+1)^exponent, cut to a whole number and raised
// to at least 1, so the counts add up to roughly total, not exactly. With 512 symbols, exponent
// 1.1 and total 4096, the first rank gets about 783, while the last comes to about 0.8 and is
// raised to 1.
std::vector<uint64_t> zipf_counts(size_t alphabet, uint64_t total, double exponent, uint32_t seed) {
  std::vector<double> weights(alphabet);
  double sum = 0;
  // Adding 1.0 keeps rank 0 from dividing by zero. The inner assignment yields the weight, which
  // goes straight into sum.
  for (size_t r = 0; r < alphabet; ++r) sum += weights[r] = 1.0 / std::pow(r + 1.0, exponent);
  std::vector<uint64_t> counts(alphabet);
  for (size_t r = 0; r < alphabet; ++r) {
    // The floor of 1 keeps every symbol in use, so the code builders face the full alphabet even
    // in the small block.
    counts[r] = std::max<uint64_t>(1, static_cast<uint64_t>(weights[r] / sum * total));
  }
  std::mt19937 rng(seed);
  // Shuffling breaks the link between symbol value and frequency; the fixed seed repeats the same
  // order on each run of a build.
  std::shuffle(counts.begin(), counts.end(), rng);
  return counts;
}

// Only symbols that occur get an entry, so all-zero counts give an empty map, which
// BM_HuffmanCodes takes as a missing corpus.
CountMap to_map(const std::vector<uint64_t>& flat) {
  CountMap counts;
  for (size_t s = 0; s < flat.size(); ++s) {
    if (flat[s] != 0) counts[static_cast<uint16_t>(s)] = flat[s];
  }
  return counts;
}

// Built on the first call and shared from then on. The benchmarks receive these functions as
// pointers and call them when they run, so registering a case builds nothing.
const std::vector<uint64_t>& literal_block() {
  static const auto counts = zipf_counts(kLiteralAlphabet, 2097152, 1.1, 1);
  return counts;
}
const std::vector<uint64_t>& literal_small_block() {
  static const auto counts = zipf_counts(kLiteralAlphabet, 4096, 1.1, 2);
  return counts;
}
const std::vector<uint64_t>& distance_block() {
  static const auto counts = zipf_counts(kDistAlphabet, 300000, 0.7, 3);
  return counts;
}

// Byte histogram of a corpus text (empty when the corpus is absent).
const std::vector<uint64_t>& text_bytes() {
  static const auto counts = [] {
    // The vector spans the whole literal alphabet although bytes reach only 0 to 255. An
    // unreadable file leaves it full of zeros.
    std::vector<uint64_t> c(kLiteralAlphabet, 0);
    std::ifstream in(std::string(VREL_CORPUS_DIR) + "/alice29.txt", std::ios::binary);
    for (auto it = std::istreambuf_iterator<char>(in); it != std::istreambuf_iterator<char>();
         ++it) {
      // Where char is signed, byte 0xE9 would be index -23 without this cast.
      ++c[static_cast<unsigned char>(*it)];
    }
    return c;
  }();
  return counts;
}

// The map is made before the loop, so the timing covers code construction and the release of its
// result, not the conversion.
void BM_HuffmanCodes(benchmark::State& state, const std::vector<uint64_t>& (*source)(),
                     size_t max_length) {
  const CountMap counts = to_map(source());
  if (counts.empty()) {
    state.SkipWithError("sample corpus absent");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(HuffmanCodes(counts, max_length));
}
BENCHMARK_CAPTURE(BM_HuffmanCodes, literal_512, literal_block, kLiteralMaxCodeLength);
BENCHMARK_CAPTURE(BM_HuffmanCodes, literal_512_small, literal_small_block, kLiteralMaxCodeLength);
BENCHMARK_CAPTURE(BM_HuffmanCodes, distance_24, distance_block, kDistMaxCodeLength);
BENCHMARK_CAPTURE(BM_HuffmanCodes, text_bytes, text_bytes, kLiteralMaxCodeLength);

// The output arrays have one slot per symbol, are allocated once and are reused by each iteration,
// so their allocation stays out of the timing.
void BM_HuffmanCodesFlat(benchmark::State& state, const std::vector<uint64_t>& (*source)(),
                         size_t max_length) {
  const std::vector<uint64_t>& counts = source();
  std::vector<uint8_t> lengths(counts.size());
  std::vector<uint32_t> values(counts.size());
  for (auto _ : state) {
    HuffmanCodesFlat(counts, max_length, lengths, values);
    benchmark::DoNotOptimize(lengths.data());
    benchmark::DoNotOptimize(values.data());
  }
}
BENCHMARK_CAPTURE(BM_HuffmanCodesFlat, literal_512, literal_block, kLiteralMaxCodeLength);
BENCHMARK_CAPTURE(BM_HuffmanCodesFlat, literal_512_small, literal_small_block,
                  kLiteralMaxCodeLength);
BENCHMARK_CAPTURE(BM_HuffmanCodesFlat, distance_24, distance_block, kDistMaxCodeLength);
BENCHMARK_CAPTURE(BM_HuffmanCodesFlat, text_bytes, text_bytes, kLiteralMaxCodeLength);

// Takes the same input as BM_HuffmanCodesFlat but asks for no code values, so the gap between the
// two shows what assigning them costs.
void BM_HuffmanLengthsFlat(benchmark::State& state, const std::vector<uint64_t>& (*source)(),
                           size_t max_length) {
  const std::vector<uint64_t>& counts = source();
  std::vector<uint8_t> lengths(counts.size());
  for (auto _ : state) {
    HuffmanLengthsFlat(counts, max_length, lengths);
    benchmark::DoNotOptimize(lengths.data());
  }
}
BENCHMARK_CAPTURE(BM_HuffmanLengthsFlat, literal_512, literal_block, kLiteralMaxCodeLength);
BENCHMARK_CAPTURE(BM_HuffmanLengthsFlat, distance_24, distance_block, kDistMaxCodeLength);

void BM_HuffmanIndex(benchmark::State& state, const std::vector<uint64_t>& (*source)(),
                     size_t max_length, size_t alphabet, size_t code_bit, size_t max_code_bit) {
  const CodeMap codes = HuffmanCodes(to_map(source()), max_length);
  for (auto _ : state) {
    benchmark::DoNotOptimize(HuffmanIndex(codes, alphabet, code_bit, max_code_bit));
  }
}
BENCHMARK_CAPTURE(BM_HuffmanIndex, literal_512, literal_block, kLiteralMaxCodeLength,
                  kLiteralAlphabet, kLiteralCodeBit, kLiteralMaxCodeBit);
BENCHMARK_CAPTURE(BM_HuffmanIndex, distance_24, distance_block, kDistMaxCodeLength, kDistAlphabet,
                  kDistCodeBit, kDistMaxCodeBit);

void BM_HuffmanTree(benchmark::State& state, const std::vector<uint64_t>& (*source)(),
                    size_t max_length, size_t alphabet, size_t code_bit, size_t max_code_bit) {
  // The index is written once, outside the timing, with the same alphabet and bit widths that the
  // tree is then given to read it; the two calls must agree on them.
  const std::string index =
      HuffmanIndex(HuffmanCodes(to_map(source()), max_length), alphabet, code_bit, max_code_bit);
  for (auto _ : state) {
    benchmark::DoNotOptimize(HuffmanTree(index, alphabet, code_bit, max_code_bit));
  }
}
BENCHMARK_CAPTURE(BM_HuffmanTree, literal_512, literal_block, kLiteralMaxCodeLength,
                  kLiteralAlphabet, kLiteralCodeBit, kLiteralMaxCodeBit);
BENCHMARK_CAPTURE(BM_HuffmanTree, distance_24, distance_block, kDistMaxCodeLength, kDistAlphabet,
                  kDistCodeBit, kDistMaxCodeBit);

}  // namespace
