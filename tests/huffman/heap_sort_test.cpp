// The module's own heap rules and introsort against libstdc++'s
// std::push_heap / std::pop_heap / std::sort_heap / std::sort, which follow
// the same moves: on inputs full of ties every element must land in the same
// place, so the order of equal elements is the documented one.
#include "huffman/heap_sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace vrel {
namespace {

using namespace huffman_detail;

struct Item {
  int key;
  int id;  // tells equal keys apart
  bool operator==(const Item&) const = default;
};

const auto kLess = [](const Item& a, const Item& b) { return a.key < b.key; };
const auto kGreater = [](const Item& a, const Item& b) { return a.key > b.key; };

std::vector<Item> random_items(std::mt19937& rng, size_t n, int distinct) {
  std::vector<Item> items(n);
  for (size_t i = 0; i < n; ++i)
    items[i] = {static_cast<int>(rng() % distinct), static_cast<int>(i)};
  return items;
}

TEST(HeapRules, PushAndPopMoveElementsLikeTheStandardHeap) {
  std::mt19937 rng(7);
  for (int round = 0; round < 200; ++round) {
    std::vector<Item> mine;
    std::vector<Item> theirs;
    const int distinct = 1 + static_cast<int>(rng() % 6);
    for (int op = 0; op < 600; ++op) {
      if (mine.empty() || rng() % 3 != 0) {
        const Item v{static_cast<int>(rng() % distinct), op};
        mine.push_back(v);
        heap_push(mine.data(), mine.size() - 1, v, kGreater);
        theirs.push_back(v);
        std::push_heap(theirs.begin(), theirs.end(), kGreater);
      } else {
        heap_pop(mine.data(), mine.size(), kGreater);
        mine.pop_back();
        std::pop_heap(theirs.begin(), theirs.end(), kGreater);
        theirs.pop_back();
      }
      ASSERT_EQ(mine, theirs) << "round " << round << " op " << op;
    }
  }
}

TEST(HeapRules, HeapSortMatchesMakeHeapThenSortHeap) {
  std::mt19937 rng(11);
  for (size_t n : {0, 1, 2, 3, 4, 5, 16, 17, 100, 511, 512, 1000}) {
    for (int distinct : {1, 2, 3, 50}) {
      std::vector<Item> mine = random_items(rng, n, distinct);
      std::vector<Item> theirs = mine;
      heap_sort(mine.data(), mine.size(), kLess);
      std::make_heap(theirs.begin(), theirs.end(), kLess);
      std::sort_heap(theirs.begin(), theirs.end(), kLess);
      ASSERT_EQ(mine, theirs) << n << " " << distinct;
    }
  }
}

TEST(IntroSort, MatchesStdSortOnTiesAndPatterns) {
  std::mt19937 rng(13);
  std::vector<std::vector<Item>> inputs;
  for (int round = 0; round < 400; ++round) {
    const size_t n = round < 40 ? round : rng() % 2000;
    inputs.push_back(random_items(rng, n, 1 + static_cast<int>(rng() % (round % 4 == 0 ? 3 : 40))));
  }
  // Sorted, reversed, organ pipe and sawtooth inputs push the quicksort
  // towards its depth budget and the heap-sort fallback.
  for (size_t n : {17, 64, 512, 3000}) {
    std::vector<Item> up(n), down(n), pipe(n), saw(n);
    for (size_t i = 0; i < n; ++i) {
      const int k = static_cast<int>(i);
      up[i] = {k / 3, k};
      down[i] = {static_cast<int>(n) - k / 2, k};
      pipe[i] = {std::min(k, static_cast<int>(n) - k), k};
      saw[i] = {k % 5, k};
    }
    inputs.insert(inputs.end(), {up, down, pipe, saw});
  }
  for (const auto& input : inputs) {
    std::vector<Item> mine = input;
    std::vector<Item> theirs = input;
    intro_sort(mine.data(), mine.size(), kLess);
    std::sort(theirs.begin(), theirs.end(), kLess);
    ASSERT_EQ(mine, theirs) << "n = " << input.size();
  }
}

// Up to 16 elements the procedure is a stable insertion sort.
TEST(IntroSort, SmallInputsKeepEqualElementsInOrder) {
  std::mt19937 rng(17);
  for (size_t n = 0; n <= 16; ++n) {
    std::vector<Item> items = random_items(rng, n, 3);
    std::vector<Item> stable = items;
    intro_sort(items.data(), items.size(), kLess);
    std::stable_sort(stable.begin(), stable.end(), kLess);
    EXPECT_EQ(items, stable);
  }
}

}  // namespace
}  // namespace vrel
