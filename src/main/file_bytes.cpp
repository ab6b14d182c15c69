// Anonymous mappings for file buffers; growth by mremap, so a buffer that
// grows (input of unknown size) is never copied.
#include "main/file_bytes.h"

#include <sys/mman.h>

#include <new>
#include <utility>

namespace vrel {

namespace {
constexpr size_t kHugePageHint = size_t{2} << 20;  // below this, huge pages do not pay
}

FileBytes::FileBytes(size_t capacity) { reserve(capacity); }

FileBytes::~FileBytes() { release(); }

FileBytes::FileBytes(FileBytes&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

FileBytes& FileBytes::operator=(FileBytes&& other) noexcept {
  if (this != &other) {
    release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

void FileBytes::reserve(size_t capacity) {
  if (capacity <= capacity_) return;
  void* mapped = data_ == nullptr ? ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE,
                                           MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                                  : ::mremap(data_, capacity_, capacity, MREMAP_MAYMOVE);
  if (mapped == MAP_FAILED) throw std::bad_alloc();
  if (capacity >= kHugePageHint) ::madvise(mapped, capacity, MADV_HUGEPAGE);
  data_ = static_cast<char*>(mapped);
  capacity_ = capacity;
}

void FileBytes::release() {
  if (data_ != nullptr) ::munmap(data_, capacity_);
  data_ = nullptr;
  size_ = capacity_ = 0;
}

}  // namespace vrel
