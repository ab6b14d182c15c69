// Helpers of the huffman tests: the literal reference builder, random count
// maps and the code property checks.
#include "huffman/test_support.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <queue>
#include <stdexcept>

namespace vrel::huffman_test {

namespace {

// Supplies the huffman tests with inputs, expected codes and checks. The reference builder
// repeatedly joins the two lowest-frequency nodes of a heap, takes only the code lengths from the
// finished tree, and then numbers the codes afresh in order of length under the length cap. The
// random maps serve as input for such a builder, and the property check sorts a code map by value
// and tests each code against the one before it. This comparison is reversed because
// std::priority_queue keeps its largest element on top, so the lowest frequency surfaces first.
struct RankBelow {
  bool operator()(const MinHeapNode* x, const MinHeapNode* y) const { return x->freq > y->freq; }
};

// Leading zeros add nothing to the value, so "0" and "00" both give 0 and callers must compare
// lengths separately.
uint64_t code_value(const std::string& code) {
  uint64_t v = 0;
  for (char c : code) v = (v << 1) | (c == '1' ? 1 : 0);
  return v;
}

}  // namespace

CodeMap literal_huffman_codes(const CountMap& counts, size_t Max_code_length) {
  CodeMap result;
  if (counts.empty()) return result;
  // With one symbol the tree would be a lone root with no edge to supply a bit, so small maps get
  // fixed one-bit codes.
  if (counts.size() <= 2) {
    result.emplace(counts.begin()->first, "0");
    if (counts.size() == 2) result.emplace(std::next(counts.begin())->first, "1");
    return result;
  }
  std::priority_queue<MinHeapNode*, std::vector<MinHeapNode*>, RankBelow> heap;
  for (const auto& [symbol, count] : counts) {
    heap.push(new MinHeapNode(symbol, static_cast<int32_t>(static_cast<uint32_t>(count))));
  }
  while (heap.size() > 1) {
    MinHeapNode* t = heap.top();
    heap.pop();
    MinHeapNode* u = heap.top();
    heap.pop();
    // The sum is taken unsigned so that it wraps at 32 bits; signed overflow would be undefined.
    auto* node = new MinHeapNode(kNoSymbol, static_cast<int32_t>(static_cast<uint32_t>(t->freq) +
                                                                 static_cast<uint32_t>(u->freq)));
    // The heap holds raw pointers; each parent takes ownership of its two children here, so the
    // final root frees the whole tree.
    node->left.reset(t);
    node->right.reset(u);
    heap.push(node);
  }
  std::unique_ptr<MinHeapNode> root(heap.top());
  storeCodes(result, root.get(), "");
  root.reset();

  std::vector<std::pair<uint16_t, std::string>> list(result.begin(), result.end());
  // The sort is not stable: the order it leaves among equal lengths decides which symbol gets
  // which code.
  std::sort(list.begin(), list.end(),
            [](const auto& a, const auto& b) { return a.second.size() < b.second.size(); });
  const int32_t M = static_cast<int32_t>(Max_code_length);
  const int32_t limit = 1 << M;
  int32_t code = 0;
  int32_t prev = 0;
  int32_t remaining = static_cast<int32_t>(list.size());
  for (const auto& [symbol, natural] : list) {
    const auto g = static_cast<int32_t>(natural.size());
    int32_t value;
    int32_t length;
    // Lengths never shrink along the list, so once one code reaches M bits the rest simply count
    // upwards at M bits.
    if (prev == M) {
      value = code;
      length = M;
    } else {
      value = code << (g - prev);
      if (g > M) {
        value >>= g - M;
        length = M;
      } else if (limit < ((value + 1) << (M - g)) + remaining) {
        // Keeping length g would leave too few M-bit codes, with remaining still counting this
        // symbol. For natural lengths 1, 2, 3, 3 and M = 3, the first keeps 0 since 4 + 4 fits in
        // 8; the second gives 6 + 3 = 9, so it becomes 100, followed by 101 and 110.
        value <<= M - g;
        length = M;
      } else {
        length = g;
      }
    }
    // Reached when there are more symbols than M-bit codes, such as five symbols with M = 2.
    if (!(value < limit)) throw std::runtime_error("literal builder: no room");
    code = value + 1;
    std::string s;
    for (int32_t k = length - 1; k >= 0; --k) s += ((value >> k) & 1) ? '1' : '0';
    result[symbol] = s;
    --remaining;
    prev = length;
  }
  return result;
}

CountMap random_counts(std::mt19937_64& rng, size_t alphabet, size_t max_symbols, CountShape shape,
                       uint64_t max_total) {
  // Both alphabet and max_symbols must be at least 3, or the distribution's range is invalid.
  std::uniform_int_distribution<size_t> n_dist(3, std::min(alphabet, max_symbols));
  const size_t n = n_dist(rng);
  std::vector<uint16_t> symbols(alphabet);
  for (size_t s = 0; s < alphabet; ++s) symbols[s] = static_cast<uint16_t>(s);
  // Shuffling the whole alphabet and cutting it to n gives distinct symbols, so the map ends up
  // with exactly n entries.
  std::shuffle(symbols.begin(), symbols.end(), rng);
  symbols.resize(n);

  std::vector<uint64_t> counts(n);
  switch (shape) {
    case CountShape::kSkewed: {
      std::exponential_distribution<double> e(1.0);
      const double spread = std::uniform_real_distribution<double>(1.0, 14.0)(rng);
      for (auto& c : counts) c = 1 + static_cast<uint64_t>(std::exp(spread * e(rng) / 3.0));
      break;
    }
    case CountShape::kEqual: {
      const uint64_t v = std::uniform_int_distribution<uint64_t>(1, 4096)(rng);
      for (auto& c : counts) c = v;
      // A few different ones break the symmetry without removing the ties.
      for (size_t k = 0; k < n / 8; ++k) counts[rng() % n] = 1 + rng() % (2 * v);
      break;
    }
    case CountShape::kOnes:
      for (auto& c : counts) c = 1;
      break;
    case CountShape::kTwoLevels: {
      const uint64_t levels[] = {1, 2, 3, 5, 8};
      for (auto& c : counts) c = levels[rng() % 5];
      break;
    }
  }
  uint64_t total = 0;
  for (uint64_t c : counts) total += c;
  // Rounding down keeps the scaled sum within max_total - n, and raising zeros to 1 adds at most
  // n. Counts 1, 1, 98 with a limit of 50 become 1, 1, 46. This needs max_total to be at least n.
  if (total > max_total) {
    // Scale down, keeping every count at least 1.
    for (auto& c : counts) c = std::max<uint64_t>(1, c * (max_total - n) / total);
  }
  CountMap map;
  for (size_t i = 0; i < n; ++i) map[symbols[i]] = counts[i];
  return map;
}

std::vector<std::pair<uint16_t, std::string>> codes_by_value(const CodeMap& codes) {
  std::vector<std::pair<uint16_t, std::string>> list(codes.begin(), codes.end());
  std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
    return code_value(a.second) < code_value(b.second);
  });
  return list;
}

std::string code_property_violation(const CodeMap& codes, size_t Max_code_length) {
  const auto list = codes_by_value(codes);
  for (size_t i = 0; i < list.size(); ++i) {
    const std::string& code = list[i].second;
    if (code.empty() || code.size() > Max_code_length) {
      return "bad length of the code of " + std::to_string(list[i].first);
    }
    if (code.find_first_not_of("01") != std::string::npos) return "not a bit string";
    if (i == 0) {
      if (code.find('1') != std::string::npos) return "first code is not all zeros";
      continue;
    }
    const std::string& before = list[i - 1].second;
    // This must precede the shift below, whose unsigned size difference would otherwise wrap.
    // After 0, a three-bit code has to be (0 + 1) << 2, which is 100.
    if (code.size() < before.size()) return "lengths decrease at " + std::to_string(i);
    // Canonical: (previous value + 1) shifted left by the growth in length.
    if (code_value(code) != (code_value(before) + 1) << (code.size() - before.size())) {
      return "code " + std::to_string(i) + " does not follow its predecessor";
    }
  }
  // Prefix-free: in lexicographic order a prefix of some code comes right
  // before a code it prefixes, so adjacent pairs suffice.
  std::vector<std::string> sorted;
  for (const auto& entry : list) sorted.push_back(entry.second);
  std::sort(sorted.begin(), sorted.end());
  for (size_t i = 1; i < sorted.size(); ++i) {
    if (sorted[i].compare(0, sorted[i - 1].size(), sorted[i - 1]) == 0) {
      return "code " + sorted[i - 1] + " is a prefix of " + sorted[i];
    }
  }
  return "";
}

}  // namespace vrel::huffman_test
