// Length-limited canonical code construction on flat arrays.
//
// Three stages, every one deterministic including its ties:
//  1. a Huffman tree built with a binary min-heap of weights (pop two, push
//     their sum; the first popped becomes the '0' child) gives every symbol its
//     natural length, its leaf depth;
//  2. the symbols, in ascending symbol order, are sorted by natural length with
//     the introsort of heap_sort.h (equal lengths keep the order it produces);
//  3. canonical codes are assigned along that order in 32-bit signed
//     arithmetic, with a room test that pushes a code to the maximum length
//     when the code space left could not hold the symbols still to come.
// The tree lives in index arrays (leaves 0..n-1, internal nodes n..2n-2 in
// creation order, so a parent always has a larger index than its children);
// nothing is allocated for up to 512 symbols.
#include "huffman/code_builder.h"

#include <vector>

#include "huffman/heap_sort.h"
#include "huffman/huffman.h"

namespace vrel::huffman_detail {

namespace {

// Alphabets up to this size are built in stack buffers.
constexpr size_t kStackSymbols = kLiteralAlphabet;

struct HeapItem {
  int32_t freq;
  uint32_t node;
};

struct SortItem {
  uint32_t length;  // natural length
  uint32_t entry;   // index into the caller's arrays
};

struct Scratch {
  HeapItem* heap;    // n entries
  uint32_t* parent;  // 2n - 1 entries
  uint32_t* depth;   // 2n - 1 entries
  SortItem* items;   // n entries
};

// Runs f with scratch buffers for n symbols, on the stack when they fit.
template <typename F>
auto with_scratch(size_t n, F f) {
  if (n <= kStackSymbols) {
    HeapItem heap[kStackSymbols];
    uint32_t parent[2 * kStackSymbols];
    uint32_t depth[2 * kStackSymbols];
    SortItem items[kStackSymbols];
    Scratch s{heap, parent, depth, items};
    return f(s);
  }
  std::vector<HeapItem> heap(n);
  std::vector<uint32_t> parent(2 * n);
  std::vector<uint32_t> depth(2 * n);
  std::vector<SortItem> items(n);
  Scratch s{heap.data(), parent.data(), depth.data(), items.data()};
  return f(s);
}

// Stage 1: leaf depths of the Huffman tree of n >= 2 weights into s.depth,
// the heap's children picked as kSelect says (heap_sort.h).
template <bool kSelect>
void tree_depths(const int32_t* weights, size_t n, Scratch& s) {
  // The top of the heap is a node of smallest weight.
  const auto rank_below = [](const HeapItem& x, const HeapItem& y) { return x.freq > y.freq; };
  size_t size = 0;
  for (size_t i = 0; i < n; ++i) {
    heap_push(s.heap, size, HeapItem{weights[i], static_cast<uint32_t>(i)}, rank_below);
    ++size;
  }
  auto next = static_cast<uint32_t>(n);
  while (size > 1) {
    const HeapItem t = s.heap[0];
    heap_pop<kSelect>(s.heap, size, rank_below);
    --size;
    const HeapItem u = s.heap[0];
    heap_pop<kSelect>(s.heap, size, rank_below);
    --size;
    // Weights add with 32-bit wrap-around.
    const auto sum =
        static_cast<int32_t>(static_cast<uint32_t>(t.freq) + static_cast<uint32_t>(u.freq));
    s.parent[t.node] = next;
    s.parent[u.node] = next;
    heap_push(s.heap, size, HeapItem{sum, next}, rank_below);
    ++size;
    ++next;
  }
  const uint32_t root = next - 1;
  s.depth[root] = 0;
  for (uint32_t k = root; k-- > 0;) s.depth[k] = s.depth[s.parent[k]] + 1;
}

// 32-bit shifts with wrap-around; the count is taken modulo 32 so that
// out-of-range parameters stay defined (the callers never reach them).
inline int32_t shl(int32_t v, int32_t s) {
  return static_cast<int32_t>(static_cast<uint32_t>(v) << (static_cast<uint32_t>(s) & 31u));
}
inline int32_t shr(int32_t v, int32_t s) { return v >> (static_cast<uint32_t>(s) & 31u); }
inline int32_t add(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// Stage 3 over the sorted items. Returns false on a failed room check.
bool assign_codes(const SortItem* items, size_t count, size_t Max_code_length, uint32_t* lengths,
                  uint32_t* values) {
  const auto M = static_cast<int32_t>(Max_code_length);
  const int32_t limit = shl(1, M);
  int32_t code = 0;
  int32_t prev = 0;
  auto remaining = static_cast<int32_t>(count);
  for (size_t k = 0; k < count; ++k) {
    const auto g = static_cast<int32_t>(items[k].length);
    int32_t value;
    int32_t length;
    if (prev == M) {
      value = code;
      length = M;
    } else {
      value = shl(code, g - prev);
      if (g > M) {
        value = shr(value, g - M);
        length = M;
      } else if (limit < add(shl(add(value, 1), M - g), remaining)) {
        // Not enough room left for the remaining symbols (the current one
        // included): go to the longest length, keeping one code in reserve.
        value = shl(value, M - g);
        length = M;
      } else {
        length = g;
      }
    }
    if (!(value < limit)) return false;
    code = add(value, 1);
    lengths[items[k].entry] = static_cast<uint32_t>(length);
    if (values != nullptr) values[items[k].entry] = static_cast<uint32_t>(value);
    --remaining;
    prev = length;
  }
  return true;
}

}  // namespace

bool build_codes(const uint16_t* symbols, const int32_t* weights, size_t n, size_t Max_code_length,
                 uint32_t* lengths, uint32_t* values, HeapMoves moves) {
  if (n == 0) return true;
  if (n <= 2) {
    // One or two symbols: '0' for the smaller, '1' for the other; counts and
    // the length limit play no part.
    for (size_t i = 0; i < n; ++i) {
      lengths[i] = 1;
      if (values != nullptr) values[i] = static_cast<uint32_t>(i);
    }
    return true;
  }
  return with_scratch(n, [&](Scratch& s) {
    if (moves == HeapMoves::kSelect) {
      tree_depths<true>(weights, n, s);
    } else {
      tree_depths<false>(weights, n, s);
    }
    // The tree walk records leaves only by a real symbol: the reserved value
    // 0xFFFF (the largest key, so the last entry) receives no code.
    size_t count = 0;
    for (size_t i = 0; i < n; ++i) {
      if (symbols[i] == kNoSymbol) {
        lengths[i] = kNoCode;
        continue;
      }
      s.items[count++] = SortItem{s.depth[i], static_cast<uint32_t>(i)};
    }
    intro_sort(s.items, count,
               [](const SortItem& a, const SortItem& b) { return a.length < b.length; });
    return assign_codes(s.items, count, Max_code_length, lengths, values);
  });
}

}  // namespace vrel::huffman_detail
