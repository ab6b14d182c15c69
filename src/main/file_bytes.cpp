// File mappings, and anonymous mappings for what cannot be mapped; growth by
// mremap, so a buffer that grows (input of unknown size) is never copied.
#include "main/file_bytes.h"

#include <sys/mman.h>

#include <new>
#include <utility>

#include "main/mapped_file_guard.h"
#include "parallel/thread_count.h"

namespace vrel {

namespace {
constexpr size_t kHugePageHint = size_t{2} << 20;  // below this, huge pages do not pay
}

FileBytes::FileBytes(size_t capacity) { reserve(capacity); }

FileBytes::~FileBytes() { release(); }

FileBytes FileBytes::map_file(int fd, size_t size, const std::string& truncated_message) {
  FileBytes bytes;
  // Populated at once on one thread: the pages come straight from the page
  // cache, and faulting them in one by one later costs more. On several
  // threads the faults are taken by the threads that first read each part,
  // side by side, instead of all on this one before any work starts.
  const int populate = threads_for(size) > 1 ? 0 : MAP_POPULATE;
  void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | populate, fd, 0);
  if (mapped == MAP_FAILED) return bytes;
  bytes.data_ = static_cast<char*>(mapped);
  bytes.size_ = bytes.capacity_ = size;
  bytes.maps_file_ = true;
  bytes.guard_slot_ = guard_mapping(mapped, size, truncated_message);
  return bytes;
}

FileBytes::FileBytes(FileBytes&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)),
      guard_slot_(std::exchange(other.guard_slot_, -1)),
      maps_file_(std::exchange(other.maps_file_, false)) {}

FileBytes& FileBytes::operator=(FileBytes&& other) noexcept {
  if (this != &other) {
    release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
    guard_slot_ = std::exchange(other.guard_slot_, -1);
    maps_file_ = std::exchange(other.maps_file_, false);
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

void FileBytes::drop_resident_pages() {
  // A private mapping of a file that was never written to holds only pages
  // of the file: dropped, they are read again from it.
  if (maps_file_) ::madvise(data_, capacity_, MADV_DONTNEED);
}

void FileBytes::release() {
  if (data_ != nullptr) ::munmap(data_, capacity_);
  release_mapping_guard(guard_slot_);
  guard_slot_ = -1;
  maps_file_ = false;
  data_ = nullptr;
  size_ = capacity_ = 0;
}

}  // namespace vrel
