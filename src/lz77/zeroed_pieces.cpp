// Pieces handed out front to back from one mapping, each on a page boundary
// (no two threads' arrays share a line); pieces given back are kept for
// reuse and zeroed when they are taken again.
#include "lz77/zeroed_pieces.h"

#include <cstring>
#include <new>

namespace vrel::lz77_detail {

namespace {
constexpr size_t kPieceAlignment = 4096;
}  // namespace

ZeroedPieces::ZeroedPieces(size_t pieces, size_t bytes) noexcept {
  try {
    given_back_.reserve(pieces);  // giving back never allocates
    memory_ = WorkingMemory(bytes);
  } catch (const std::bad_alloc&) {
    memory_ = WorkingMemory();
  }
}

unsigned char* ZeroedPieces::take(size_t bytes) {
  const size_t rounded = (bytes + kPieceAlignment - 1) / kPieceAlignment * kPieceAlignment;
  unsigned char* piece = nullptr;
  {
    std::lock_guard lock(mutex_);
    for (size_t i = 0; i < given_back_.size(); ++i) {
      if (given_back_[i].second >= rounded) {
        piece = given_back_[i].first;
        given_back_[i] = given_back_.back();
        given_back_.pop_back();
        break;
      }
    }
    if (piece == nullptr) {
      if (carved_ == given_back_.capacity() || memory_.size() - used_ < rounded) return nullptr;
      ++carved_;
      piece = memory_.data() + used_;
      used_ += rounded;
      return piece;  // never used: zero pages
    }
  }
  std::memset(piece, 0, rounded);
  return piece;
}

void ZeroedPieces::give(unsigned char* piece, size_t bytes) noexcept {
  const size_t rounded = (bytes + kPieceAlignment - 1) / kPieceAlignment * kPieceAlignment;
  std::lock_guard lock(mutex_);
  given_back_.emplace_back(piece, rounded);  // within the reserved room
}

}  // namespace vrel::lz77_detail
