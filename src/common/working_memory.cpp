// Anonymous mappings laid out for transparent huge pages (see the header).
// A huge page needs a 2 MiB-aligned stretch of a mapping with the advice, so
// the mapping is made one huge page longer than needed and the unaligned
// head and tail are given back.
#include "common/working_memory.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace vrel {

namespace {
constexpr size_t kHugePage = size_t{2} << 20;

size_t round_up(size_t bytes, size_t unit) { return (bytes + unit - 1) / unit * unit; }
}  // namespace

WorkingMemory::WorkingMemory(size_t bytes) {
  if (bytes == 0) bytes = 1;
#if defined(__linux__)
  if (bytes < kWorkingHugeMinimum) {
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    data_ = static_cast<unsigned char*>(p);
    size_ = bytes;
    return;
  }
  const size_t size = round_up(bytes, kHugePage);
  void* p =
      ::mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  const auto start = reinterpret_cast<uintptr_t>(p);
  const uintptr_t aligned = round_up(start, kHugePage);
  if (aligned > start) ::munmap(p, aligned - start);
  const size_t tail = start + kHugePage - aligned;
  if (tail > 0) ::munmap(reinterpret_cast<void*>(aligned + size), tail);
  ::madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);  // advice only
  data_ = reinterpret_cast<unsigned char*>(aligned);
  size_ = size;
#else
  data_ = static_cast<unsigned char*>(std::calloc(1, bytes));
  if (data_ == nullptr) throw std::bad_alloc();
  size_ = bytes;
#endif
}

void WorkingMemory::grow(size_t bytes) {
  if (bytes <= size_) return;
  WorkingMemory bigger(bytes);
  if (data_ != nullptr) {
#if defined(__linux__)
    // The old pages take the place of the start of the new mapping.
    void* moved = ::mremap(data_, size_, bigger.size_, MREMAP_MAYMOVE | MREMAP_FIXED, bigger.data_);
    if (moved == MAP_FAILED) {
      std::memcpy(bigger.data_, data_, size_);
    } else {
      data_ = nullptr;  // now part of bigger
      size_ = 0;
      // The moved mapping keeps the old one's advice; a larger one wants huge pages.
      if (bigger.size_ >= kWorkingHugeMinimum) ::madvise(bigger.data_, bigger.size_, MADV_HUGEPAGE);
    }
#else
    std::memcpy(bigger.data_, data_, size_);
#endif
  }
  *this = std::move(bigger);
}

void WorkingMemory::shrink(size_t bytes) {
#if defined(__linux__)
  constexpr size_t kPage = 4096;
  const size_t keep = round_up(bytes > 0 ? bytes : 1, kPage);
  if (data_ == nullptr || keep >= size_) return;
  // Shrinking in place never moves the pages; failure just keeps them.
  if (::mremap(data_, size_, keep, 0) != MAP_FAILED) size_ = keep;
#else
  (void)bytes;
#endif
}

WorkingMemory::~WorkingMemory() {
  if (data_ == nullptr) return;
#if defined(__linux__)
  ::munmap(data_, size_);
#else
  std::free(data_);
#endif
}

WorkingMemory::WorkingMemory(WorkingMemory&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

WorkingMemory& WorkingMemory::operator=(WorkingMemory&& other) noexcept {
  if (this != &other) {
    WorkingMemory gone(std::move(*this));
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

}  // namespace vrel
