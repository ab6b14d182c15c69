// A fixed-size array of trivially copyable values that starts all zero,
// taken straight from the system as zero pages (common/working_memory.h: the
// match finder's tables are a few hundred KB that every run touches through,
// so they come as one huge page rather than a hundred small ones), or, while
// the making thread has a ZeroedFrom, a piece of memory made ahead
// (lz77/zeroed_pieces.h).
#pragma once

#include <cstddef>
#include <span>
#include <type_traits>
#include <utility>

#include "common/working_memory.h"
#include "lz77/zeroed_pieces.h"

namespace vrel::lz77_detail {

template <typename T>
class ZeroedArray {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  explicit ZeroedArray(size_t count) : count_(count) {
    unsigned char* bytes = nullptr;
    if (ZeroedPieces* pieces = ZeroedFrom::current()) {
      bytes = pieces->take(count * sizeof(T));
      if (bytes != nullptr) pieces_ = pieces;
    }
    if (bytes == nullptr) {
      memory_ = WorkingMemory(count * sizeof(T));
      bytes = memory_.data();
    }
    data_ = reinterpret_cast<T*>(bytes);
  }
  ~ZeroedArray() {
    if (pieces_ != nullptr)
      pieces_->give(reinterpret_cast<unsigned char*>(data_), count_ * sizeof(T));
  }
  ZeroedArray(ZeroedArray&& other) noexcept
      : memory_(std::move(other.memory_)),
        pieces_(std::exchange(other.pieces_, nullptr)),
        data_(std::exchange(other.data_, nullptr)),
        count_(std::exchange(other.count_, 0)) {}
  ZeroedArray& operator=(ZeroedArray&& other) noexcept {
    if (this != &other) {
      ZeroedArray gone(std::move(*this));
      memory_ = std::move(other.memory_);
      pieces_ = std::exchange(other.pieces_, nullptr);
      data_ = std::exchange(other.data_, nullptr);
      count_ = std::exchange(other.count_, 0);
    }
    return *this;
  }
  ZeroedArray(const ZeroedArray&) = delete;
  ZeroedArray& operator=(const ZeroedArray&) = delete;

  T* data() { return data_; }
  const T* data() const { return data_; }
  T& operator[](size_t i) { return data_[i]; }
  const T& operator[](size_t i) const { return data_[i]; }
  std::span<T> all() { return {data_, count_}; }

 private:
  WorkingMemory memory_;
  ZeroedPieces* pieces_ = nullptr;  // where data_ came from, when not memory_
  T* data_ = nullptr;
  size_t count_;
};

}  // namespace vrel::lz77_detail
