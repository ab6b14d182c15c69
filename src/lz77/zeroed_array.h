// A fixed-size array of trivially copyable values that starts all zero,
// taken straight from the system as zero pages (common/working_memory.h: the
// match finder's tables are a few hundred KB that every run touches through,
// so they come as one huge page rather than a hundred small ones).
#pragma once

#include <cstddef>
#include <span>
#include <type_traits>

#include "common/working_memory.h"

namespace vrel::lz77_detail {

template <typename T>
class ZeroedArray {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  explicit ZeroedArray(size_t count)
      : memory_(count * sizeof(T)), data_(reinterpret_cast<T*>(memory_.data())), count_(count) {}

  T* data() { return data_; }
  const T* data() const { return data_; }
  T& operator[](size_t i) { return data_[i]; }
  const T& operator[](size_t i) const { return data_[i]; }
  std::span<T> all() { return {data_, count_}; }

 private:
  WorkingMemory memory_;
  T* data_;
  size_t count_;
};

}  // namespace vrel::lz77_detail
