// A byte buffer for whole files, taken straight from the system: either a
// regular file mapped read-only (no copy, and no fresh pages for the kernel
// to clear, which costs more than the copy), or, for what cannot be mapped,
// anonymous pages that the read fills, with no zero-filling of our own and
// huge pages for large buffers where the kernel offers them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vrel {

class FileBytes {
 public:
  FileBytes() = default;
  explicit FileBytes(size_t capacity);
  // The first size bytes of the open regular file fd, mapped read-only and
  // guarded (see mapped_file_guard.h) with the given failure message; an
  // empty FileBytes (data() null) when the file cannot be mapped.
  static FileBytes map_file(int fd, size_t size, const std::string& truncated_message);
  ~FileBytes();
  FileBytes(FileBytes&& other) noexcept;
  FileBytes& operator=(FileBytes&& other) noexcept;
  FileBytes(const FileBytes&) = delete;
  FileBytes& operator=(const FileBytes&) = delete;

  // Writable unless the buffer maps a file.
  char* data() { return data_; }
  size_t size() const { return size_; }
  size_t capacity() const { return capacity_; }
  void set_size(size_t size) { size_ = size; }
  // Makes room for at least capacity bytes, keeping the content (not for a
  // mapped file).
  void reserve(size_t capacity);
  std::string_view view() const { return {data_, size_}; }
  // A mapped file gives back the pages it holds in memory; a later read
  // takes them again from the file (from the page cache, as a rule), with
  // the same content. Nothing happens to other buffers.
  void drop_resident_pages();

 private:
  void release();

  char* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
  int guard_slot_ = -1;
  bool maps_file_ = false;
};

}  // namespace vrel
