// A byte buffer for whole files, taken straight from the system: no
// zero-filling before the read overwrites it, and large buffers on huge pages
// where the kernel offers them (fewer page faults for files of many MB).
#pragma once

#include <cstddef>
#include <string_view>

namespace vrel {

class FileBytes {
 public:
  FileBytes() = default;
  explicit FileBytes(size_t capacity);
  ~FileBytes();
  FileBytes(FileBytes&& other) noexcept;
  FileBytes& operator=(FileBytes&& other) noexcept;
  FileBytes(const FileBytes&) = delete;
  FileBytes& operator=(const FileBytes&) = delete;

  char* data() { return data_; }
  size_t size() const { return size_; }
  size_t capacity() const { return capacity_; }
  void set_size(size_t size) { size_ = size; }
  // Makes room for at least capacity bytes, keeping the content.
  void reserve(size_t capacity);
  std::string_view view() const { return {data_, size_}; }

 private:
  void release();

  char* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

}  // namespace vrel
