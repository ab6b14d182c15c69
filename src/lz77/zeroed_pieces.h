// Zeroed memory for arrays that several threads make at once: pieces of one
// mapping made before the threads start.
//
// Every change to a process's mappings takes its mapping lock, and while one
// waits for it every page fault of the other threads waits too; a thread
// that makes its own mapping for its tables therefore stalls the others for
// as long as the slowest fault in flight. Pieces of one mapping made ahead
// cost no mapping change when taken or given back, and pieces laid side by
// side share huge pages (sixteen match finders' tables of 704 KiB fill six
// instead of sixteen). Only the pages a piece touches are ever backed.
//
// While a ZeroedFrom lives on a thread, the ZeroedArrays made on that thread
// take their memory from its pieces (lz77/zeroed_array.h).
#pragma once

#include <cstddef>
#include <mutex>
#include <utility>
#include <vector>

#include "common/working_memory.h"

namespace vrel::lz77_detail {

class ZeroedPieces {
 public:
  // Room for up to `pieces` pieces of `bytes` bytes in all, reserved in one
  // mapping; without the memory for it there is no room, and every array
  // gets its own.
  ZeroedPieces(size_t pieces, size_t bytes) noexcept;

  // A zeroed piece of at least `bytes` bytes, or nullptr when none is left.
  unsigned char* take(size_t bytes);
  // Gives back a piece from take(); it is zeroed again before it is reused.
  void give(unsigned char* piece, size_t bytes) noexcept;

 private:
  WorkingMemory memory_;
  std::mutex mutex_;
  size_t used_ = 0;    // the pieces handed out lie before this
  size_t carved_ = 0;  // pieces handed out from the mapping
  std::vector<std::pair<unsigned char*, size_t>> given_back_;
};

// The pieces the calling thread's ZeroedArrays come from while it lives.
class ZeroedFrom {
 public:
  explicit ZeroedFrom(ZeroedPieces& pieces) noexcept : previous_(current_) { current_ = &pieces; }
  ~ZeroedFrom() { current_ = previous_; }
  ZeroedFrom(const ZeroedFrom&) = delete;
  ZeroedFrom& operator=(const ZeroedFrom&) = delete;

  // The calling thread's pieces, or nullptr.
  static ZeroedPieces* current() noexcept { return current_; }

 private:
  static thread_local inline ZeroedPieces* current_ = nullptr;
  ZeroedPieces* previous_;
};

}  // namespace vrel::lz77_detail
