// Zeroed anonymous memory for large working buffers (match finder tables,
// decoder output chunks, token stores).
//
// On the machines this tool runs on, the first touch of a 4 KiB page costs
// about a microsecond (fault, zeroing, accounting; more under virtualisation),
// so a buffer that is written through costs about 0.3 ms per MiB in faults
// alone. A transparent huge page costs one fault and the zeroing of 2 MiB
// (a few tens of microseconds), so a buffer of kWorkingHugeMinimum bytes or
// more is mapped on a 2 MiB boundary, rounded up to whole huge pages, and
// advised to be backed by them; the advice may be ignored, which only costs
// speed. Smaller buffers are plain anonymous mappings.
#pragma once

#include <cstddef>

namespace vrel {

// From this size on a buffer is laid out for huge pages.
inline constexpr size_t kWorkingHugeMinimum = size_t{256} << 10;

class WorkingMemory {
 public:
  WorkingMemory() = default;
  // At least `bytes` zero bytes; throws std::bad_alloc when the system has none.
  explicit WorkingMemory(size_t bytes);
  ~WorkingMemory();
  WorkingMemory(WorkingMemory&& other) noexcept;
  WorkingMemory& operator=(WorkingMemory&& other) noexcept;
  WorkingMemory(const WorkingMemory&) = delete;
  WorkingMemory& operator=(const WorkingMemory&) = delete;

  unsigned char* data() const { return data_; }
  size_t size() const { return size_; }

  // Makes room for at least `bytes` bytes, keeping the content; the pages are
  // moved, not copied, where the system can. Throws std::bad_alloc.
  void grow(size_t bytes);
  // Gives back the pages beyond the first `bytes` (rounded up to a page);
  // nothing happens where that is not possible.
  void shrink(size_t bytes);

 private:
  unsigned char* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace vrel
