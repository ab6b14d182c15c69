// Buffered writer of 16-bit little-endian tokens.
//
// Tokens are collected in a fixed buffer and handed to the output stream in
// large writes; the bytes that reach the stream are exactly those of writing
// every token as its two bytes, low byte first, one after the other. The
// buffer holds 16-bit words already in that byte order (stores of a 16-bit
// type, unlike byte stores, cannot alias the compressor's other state, which
// then stays in registers).
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <ostream>

namespace vrel::lz77_detail {

class TokenWriter {
 public:
  explicit TokenWriter(std::ostream& out) : out_(out) {}
  TokenWriter(const TokenWriter&) = delete;
  TokenWriter& operator=(const TokenWriter&) = delete;

  // The buffer's word for token.
  static uint16_t word(uint16_t token) {
    if constexpr (std::endian::native == std::endian::big) {
      token = static_cast<uint16_t>(token << 8 | token >> 8);
    }
    return token;
  }

  void put(uint16_t token) {
    if (used_ == buffer_.size()) flush();
    buffer_[used_++] = word(token);
  }

  // Most tokens that may be put in place at once.
  static constexpr size_t kRoomTokens = 32 * 1024;
  // Where the next count (at most kRoomTokens) tokens go, as words built by
  // word(); the buffer is flushed first if they do not fit. The caller
  // writes them in place and then hands over their end to commit.
  uint16_t* room(size_t count) {
    if (buffer_.size() - used_ < count) flush();
    return buffer_.data() + used_;
  }
  void commit(const uint16_t* end) { used_ = static_cast<size_t>(end - buffer_.data()); }

  // The same as put for each of count tokens, in one write where the byte
  // order allows.
  void put_all(const uint16_t* tokens, size_t count) {
    if constexpr (std::endian::native == std::endian::little) {
      flush();
      out_.write(reinterpret_cast<const char*>(tokens),
                 static_cast<std::streamsize>(count * sizeof(uint16_t)));
    } else {
      for (size_t i = 0; i < count; ++i) put(tokens[i]);
    }
  }

  // Hands the collected bytes to the stream (its errors are not checked here).
  void flush() {
    out_.write(reinterpret_cast<const char*>(buffer_.data()),
               static_cast<std::streamsize>(used_ * sizeof(uint16_t)));
    used_ = 0;
  }

 private:
  std::ostream& out_;
  std::array<uint16_t, kRoomTokens> buffer_;
  size_t used_ = 0;
};

}  // namespace vrel::lz77_detail
