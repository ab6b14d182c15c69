// Exact accelerated match finder of the compressor.
//
// The strings that start at the positions of the window are kept in binary
// search trees. Each tree is ordered lexicographically by the first
// Max_Length bytes of its strings and heap-ordered by position: the newest
// string is the root, every node is newer than its children. Inserting the
// current string walks from the root down the path where the string belongs,
// splitting the tree into the nodes smaller and greater than it, which become
// the new root's two subtrees.
//
// Why the walk finds exactly what the exhaustive scan finds: the strings of a
// tree that share the longest prefix with the current one form a contiguous
// range of the order, and the newest of them is an ancestor of the place
// where the current string belongs, so it is on the walk. Nodes are met
// newest first, so recording only strictly longer matches keeps the nearest
// of the longest. A node that is equal over all Max_Length bytes is replaced
// by the new one (it can never win again), so no tree holds two equal strings.
//
// Which tree a string belongs to: a match of three bytes or more needs the
// same first three bytes, so strings are grouped by them. A string that does
// not begin with three equal bytes goes to the tree of the hash of its first
// three bytes. A string that begins with a run of k >= 3 equal bytes c (k
// counted up to Max_Length) goes to the tree of exactly (c, k): all its
// strings share those k bytes, so comparisons start after them, and runs no
// longer pile up in one deep tree. Such a string matches a string of the run
// tree (c, j) over min(k, j) bytes when j != k, so its best match is the
// longest of: the walk in (c, k), k bytes at the nearest root of a tree
// (c, j > k), or else j bytes at the root of the longest tree (c, j < k) in
// the window (a tree's root is its newest string).
//
// A node older than the window is cut off when the walk meets it; its
// descendants are older still. Node slots are recycled by position, so the
// structure holds fixed tables of tree roots plus two links per window byte.
// Every position from the first on must be passed once, in order, and
// Max_Length bytes must follow it in the input.
#pragma once

#include <cstdint>
#include <vector>

namespace vrel::lz77_detail {

class MatchTree {
 public:
  // Stored positions are rebased when they reach this value.
  static constexpr uint32_t kDefaultRebaseAt = 0x80000000u;

  // max_offset >= 1; input holds the whole input (size bytes), which must
  // outlive the tree. rebase_at must be a power of two above twice the
  // window (tests lower it to exercise the rebase on short inputs).
  MatchTree(const unsigned char* input, uint64_t size, int32_t max_length, int32_t max_offset,
            uint32_t rebase_at = kDefaultRebaseAt);

  // Position handled by the next call.
  uint64_t position() const { return position_; }

  // Finds the longest match (nearest among equals) of the string at position()
  // within the window, then inserts it. Returns the match length, below 3
  // when there is no match, and sets distance.
  uint32_t find_and_insert(uint32_t& distance);

  // Inserts the string at position() without reporting a match.
  void insert();

 private:
  template <bool kFind>
  uint32_t walk(uint32_t& distance);
  // Leading run of equal bytes of the string at position(), up to Max_Length.
  uint32_t run_length();
  // The best match k bytes or shorter for a run string of k bytes c, from the
  // roots of the other run trees of c, merged into (best, best_delta).
  void merge_other_runs(unsigned char c, uint32_t k, uint32_t& best, uint32_t& best_delta) const;
  uint32_t& run_root(unsigned char c, uint32_t k) { return run_roots_[c * (max_length_ + 1) + k]; }
  void rebase();

  const unsigned char* input_;
  uint64_t size_;
  uint64_t hashable_end_;  // positions below it have three bytes to hash
  uint32_t max_length_;
  uint32_t max_offset_;
  uint32_t slot_mask_;
  uint32_t rebase_at_;
  uint64_t position_ = 0;
  // Positions are stored relative to a moving base, offset so that the value
  // 0 (an empty link) always lies outside the window.
  uint32_t relative_;
  uint64_t run_end_ = 0;  // end of the run of equal bytes last measured
  std::vector<uint32_t> roots_;
  std::vector<uint32_t> run_roots_;  // per byte value and run length 0..Max_Length
  std::vector<uint32_t> links_;      // two per slot: smaller subtree, greater subtree
};

}  // namespace vrel::lz77_detail
