// Buffered writer of 16-bit little-endian tokens.
//
// Tokens are collected in a fixed buffer and handed to the output stream in
// large writes; the bytes that reach the stream are exactly those of writing
// every token as its two bytes, low byte first, one after the other.
#pragma once

#include <array>
#include <cstdint>
#include <ostream>

namespace vrel::lz77_detail {

class TokenWriter {
 public:
  explicit TokenWriter(std::ostream& out) : out_(out) {}
  TokenWriter(const TokenWriter&) = delete;
  TokenWriter& operator=(const TokenWriter&) = delete;

  void put(uint16_t token) {
    if (used_ == buffer_.size()) flush();
    buffer_[used_] = static_cast<char>(token & 0xFF);
    buffer_[used_ + 1] = static_cast<char>(token >> 8);
    used_ += 2;
  }

  // Hands the collected bytes to the stream (its errors are not checked here).
  void flush() {
    out_.write(buffer_.data(), static_cast<std::streamsize>(used_));
    used_ = 0;
  }

 private:
  static constexpr size_t kBufferBytes = 64 * 1024;  // even: tokens never straddle a flush
  std::ostream& out_;
  std::array<char, kBufferBytes> buffer_;
  size_t used_ = 0;
};

}  // namespace vrel::lz77_detail
