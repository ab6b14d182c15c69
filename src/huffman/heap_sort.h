// The binary-heap rules and the introsort that decide every tie of the code
// builder, written out so that the order of equal elements is fixed by this
// file alone and not by whichever standard library the program is built with.
//
// A heap is ordered by a relation rank_below(x, y), "x ranks below y"; the top
// (index 0) is an element that no other element ranks above. Indices are
// zero-based and divisions round down. The builder's priority queue and the
// heap-sort fallback of the introsort both use exactly these moves.
#pragma once

#include <cstddef>
#include <utility>

namespace vrel::huffman_detail {

// Sift-up of v into hole h, not above index top: climbs while the parent ranks
// below v; an element that ranks equal to v stops the climb.
template <typename T, typename RankBelow>
inline void sift_up(T* heap, size_t hole, size_t top, T v, RankBelow rank_below) {
  while (hole > top) {
    const size_t parent = (hole - 1) / 2;
    if (!rank_below(heap[parent], v)) break;
    heap[hole] = std::move(heap[parent]);
    hole = parent;
  }
  heap[hole] = std::move(v);
}

// Sift-down of v from hole h within the first len elements: the hole walks
// down to a leaf, always taking the right child unless it ranks below the left
// one (so of two equal children the right moves up), then v is sifted up
// again, not above the starting hole. kSelect picks the child without a
// branch: the same moves, faster where the comparisons are unpredictable and
// slower where they are not.
template <typename T, typename RankBelow, bool kSelect = false>
inline void sift_down(T* heap, size_t hole, size_t len, T v, RankBelow rank_below) {
  const size_t start = hole;
  size_t child = hole;
  while (len > 0 && child < (len - 1) / 2) {
    child = 2 * child + 2;
    if constexpr (kSelect) {
      child -= static_cast<size_t>(rank_below(heap[child], heap[child - 1]));
    } else if (rank_below(heap[child], heap[child - 1])) {
      --child;
    }
    heap[hole] = std::move(heap[child]);
    hole = child;
  }
  if (len % 2 == 0 && len >= 2 && child == (len - 2) / 2) {
    child = 2 * child + 1;
    heap[hole] = std::move(heap[child]);
    hole = child;
  }
  sift_up(heap, hole, start, std::move(v), rank_below);
}

// Push: the new element sits at index size (already stored there by the
// caller's append) and is sifted up from it; size is the count before the push.
template <typename T, typename RankBelow>
inline void heap_push(T* heap, size_t size, T v, RankBelow rank_below) {
  sift_up(heap, size, 0, std::move(v), rank_below);
}

// Pop (remove the top) of a heap of size elements: the last element is taken
// out, the top goes to the last slot, and the taken element is sifted down
// from the root within size - 1 elements. The caller then drops the last slot.
template <bool kSelect = false, typename T, typename RankBelow>
inline void heap_pop(T* heap, size_t size, RankBelow rank_below) {
  if (size <= 1) return;
  T v = std::move(heap[size - 1]);
  heap[size - 1] = std::move(heap[0]);
  sift_down<T, RankBelow, kSelect>(heap, 0, size - 1, std::move(v), rank_below);
}

// Heap sort of first[0, len) ascending by less (less serves as rank_below).
template <typename T, typename Less>
void heap_sort(T* first, size_t len, Less less) {
  if (len >= 2) {
    for (size_t p = (len - 2) / 2 + 1; p-- > 0;) {
      T v = std::move(first[p]);
      sift_down(first, p, len, std::move(v), less);
    }
  }
  for (size_t last = len; last-- > 1;) {
    T v = std::move(first[last]);
    first[last] = std::move(first[0]);
    sift_down(first, 0, last, std::move(v), less);
  }
}

// Ranges of at most this many elements are left to the final insertion pass.
inline constexpr size_t kIntroSortThreshold = 16;

// Brings the median of a, b, c to position result by one swap.
template <typename T, typename Less>
inline void move_median_to_first(T* result, T* a, T* b, T* c, Less less) {
  using std::swap;
  if (less(*a, *b)) {
    if (less(*b, *c)) {
      swap(*result, *b);
    } else if (less(*a, *c)) {
      swap(*result, *c);
    } else {
      swap(*result, *a);
    }
  } else if (less(*a, *c)) {
    swap(*result, *a);
  } else if (less(*b, *c)) {
    swap(*result, *c);
  } else {
    swap(*result, *b);
  }
}

// Partitions [lo+1, hi) around the pivot at lo; returns the cut.
template <typename T, typename Less>
inline T* unguarded_partition(T* lo, T* hi, Less less) {
  using std::swap;
  T* i = lo + 1;
  T* j = hi;
  for (;;) {
    while (less(*i, *lo)) ++i;
    --j;
    while (less(*lo, *j)) --j;
    if (!(i < j)) return i;
    swap(*i, *j);
    ++i;
  }
}

template <typename T, typename Less>
void introsort_loop(T* lo, T* hi, size_t budget, Less less) {
  while (static_cast<size_t>(hi - lo) > kIntroSortThreshold) {
    if (budget == 0) {
      heap_sort(lo, static_cast<size_t>(hi - lo), less);
      return;
    }
    --budget;
    T* mid = lo + (hi - lo) / 2;
    move_median_to_first(lo, lo + 1, mid, hi - 1, less);
    T* cut = unguarded_partition(lo, hi, less);
    introsort_loop(cut, hi, budget, less);
    hi = cut;
  }
}

// Inserts the element at i into the sorted run before it; relies on some
// element before i not ranking above it.
template <typename T, typename Less>
inline void unguarded_insert(T* i, Less less) {
  T v = std::move(*i);
  T* j = i;
  while (less(v, *(j - 1))) {
    *j = std::move(*(j - 1));
    --j;
  }
  *j = std::move(v);
}

template <typename T, typename Less>
void insertion_sort(T* lo, T* hi, Less less) {
  if (lo == hi) return;
  for (T* i = lo + 1; i < hi; ++i) {
    if (less(*i, *lo)) {
      T v = std::move(*i);
      for (T* k = i; k > lo; --k) *k = std::move(*(k - 1));
      *lo = std::move(v);
    } else {
      unguarded_insert(i, less);
    }
  }
}

inline size_t floor_log2(size_t n) {
  size_t r = 0;
  while (n >>= 1) ++r;
  return r;
}

// The introsort: quicksort with median-of-three pivots down to ranges of 16,
// a heap sort once the depth budget 2 * floor(log2 n) is spent, and a final
// insertion pass. Up to 16 elements it is a stable insertion sort; beyond
// that, equal elements come out in the order these exact moves give.
template <typename T, typename Less>
void intro_sort(T* first, size_t n, Less less) {
  if (n < 2) return;
  introsort_loop(first, first + n, 2 * floor_log2(n), less);
  if (n > kIntroSortThreshold) {
    insertion_sort(first, first + kIntroSortThreshold, less);
    for (T* i = first + kIntroSortThreshold; i < first + n; ++i) unguarded_insert(i, less);
  } else {
    insertion_sort(first, first + n, less);
  }
}

}  // namespace vrel::huffman_detail
