// A most-significant-bit-first bit writer on 64-bit machine words.
//
// Bits gather in a 64-bit register and leave it as whole big-endian words, so
// the byte string grows by multiples of 8 bytes: exactly the payload padding
// rule (zero bits up to the next multiple of 64 bits, counted from a
// word-aligned start).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "vrel/byte_order.h"

namespace vrel {

class BitWriter {
 public:
  // Appends to out from byte offset start (a multiple of 8 from the block's
  // start); reserve_bytes is a size hint for the bits to come.
  BitWriter(std::string& out, size_t start, size_t reserve_bytes) : out_(out), pos_(start) {
    if (out_.size() < start + reserve_bytes + kWordBytes)
      out_.resize(start + reserve_bytes + kWordBytes);
  }

  // Appends the low length bits of value, most significant first (length <= 63).
  void put(uint64_t value, unsigned length) {
    if (used_ + length < kWordBits) {
      acc_ = (acc_ << length) | value;
      used_ += length;
      return;
    }
    const unsigned spill = used_ + length - kWordBits;  // bits that go to the next word
    const uint64_t word = (used_ == 0 ? 0 : acc_ << (kWordBits - used_)) | (value >> spill);
    flush_word(word);
    acc_ = spill == 0 ? 0 : value & ((uint64_t{1} << spill) - 1);
    used_ = spill;
  }

  // Pads the last word with zero bits, writes it and trims out to the bytes
  // written; returns the end offset.
  size_t finish() {
    if (used_ > 0) flush_word(acc_ << (kWordBits - used_));
    used_ = 0;
    acc_ = 0;
    out_.resize(pos_);
    return pos_;
  }

 private:
  static constexpr unsigned kWordBits = 64;
  static constexpr size_t kWordBytes = 8;

  void flush_word(uint64_t word) {
    if (pos_ + kWordBytes > out_.size()) out_.resize(2 * out_.size() + kWordBytes);
    store_be64(bytes_of(out_.data()) + pos_, word);
    pos_ += kWordBytes;
  }

  std::string& out_;
  size_t pos_;
  uint64_t acc_ = 0;
  unsigned used_ = 0;
};

}  // namespace vrel
