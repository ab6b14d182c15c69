// A most-significant-bit-first bit writer on 64-bit machine words.
//
// Pending bits sit at the top of a 64-bit register. Every put stores the whole
// register (big-endian) at the current byte and advances by the whole bytes it
// completed, so at most 7 bits stay pending and a put of up to 56 bits needs
// no branch. The caller reserves room (reserve) before a run of puts: each put
// may store 8 bytes past the current byte. finish() pads with zero bits up to
// a whole 64-bit word, the payload padding rule (the writer starts on a word
// boundary of the block).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "vrel/byte_order.h"

namespace vrel {

class BitWriter {
 public:
  static constexpr unsigned kMaxPut = 56;  // bits one put may take

  // Appends to out from byte offset start. Keep the writer local to one
  // function and all calls inline: its state then lives in registers.
  BitWriter(std::string& out, size_t start) : out_(out), base_(bytes_of(out.data())), pos_(start) {}

  // Makes room for puts of `bytes` more bytes in all.
  void reserve(size_t bytes) {
    const size_t need = pos_ + bytes + 2 * kWordBytes;
    if (out_.size() < need) {
      out_.resize(std::max(need, 2 * out_.size()));
      base_ = bytes_of(out_.data());
    }
  }

  // Appends the low `length` bits of value (nothing above them), most
  // significant first.
  void put(uint64_t value, unsigned length) {
    acc_ |= (value << (kWordBits - 1 - used_ - length)) << 1;
    used_ += length;
    store_be64(base_ + pos_, acc_);
    pos_ += used_ >> 3;
    acc_ <<= used_ & ~7u;
    used_ &= 7;
  }

  // The writer's place, to come back to: puts after a rewind overwrite what
  // was put since the mark.
  struct Mark {
    size_t pos;
    uint64_t acc;
    unsigned used;
  };
  Mark mark() const { return {pos_, acc_, used_}; }
  void rewind(const Mark& mark) {
    pos_ = mark.pos;
    acc_ = mark.acc;
    used_ = mark.used;
  }

  // Pads to a whole 64-bit word, trims out after it and returns its size.
  size_t finish() {
    reserve(0);
    store_be64(base_ + pos_, acc_);
    if (used_ > 0) ++pos_;
    pos_ = (pos_ + kWordBytes - 1) / kWordBytes * kWordBytes;
    out_.resize(pos_);
    acc_ = 0;
    used_ = 0;
    return pos_;
  }

 private:
  static constexpr unsigned kWordBits = 64;
  static constexpr size_t kWordBytes = 8;

  std::string& out_;
  unsigned char* base_;
  size_t pos_;
  uint64_t acc_ = 0;
  unsigned used_ = 0;  // pending bits, 0 to 7 between puts
};

}  // namespace vrel
