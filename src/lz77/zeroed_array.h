// A fixed-size array of trivially copyable values that starts all zero,
// taken straight from the system as zero pages, all faulted in by one call.
// The match finder's tables are a few hundred KB that every run needs at
// once: clearing them with memset after the pages were faulted in one at a
// time costs more than the kernel's zeroing in a single populating mapping.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>
#include <span>
#include <type_traits>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace vrel::lz77_detail {

template <typename T>
class ZeroedArray {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  explicit ZeroedArray(size_t count) : count_(count) {
    const size_t bytes = count * sizeof(T) > 0 ? count * sizeof(T) : 1;
#if defined(__linux__)
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
#else
    void* p = std::calloc(1, bytes);
    if (p == nullptr) throw std::bad_alloc();
#endif
    data_ = static_cast<T*>(p);
    bytes_ = bytes;
  }
  ~ZeroedArray() {
#if defined(__linux__)
    ::munmap(data_, bytes_);
#else
    std::free(data_);
#endif
  }
  ZeroedArray(const ZeroedArray&) = delete;
  ZeroedArray& operator=(const ZeroedArray&) = delete;

  T* data() { return data_; }
  const T* data() const { return data_; }
  T& operator[](size_t i) { return data_[i]; }
  const T& operator[](size_t i) const { return data_[i]; }
  std::span<T> all() { return {data_, count_}; }

 private:
  T* data_ = nullptr;
  size_t count_;
  size_t bytes_ = 0;
};

}  // namespace vrel::lz77_detail
