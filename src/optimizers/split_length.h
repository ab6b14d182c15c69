// SplitLength: one block length of a split, as the split functions take it.
//
// A split file's values are converted when the file is read, but a value is
// judged only when a block starts with it: a value that cannot be used fails
// then, and a value beyond the last block never fails at all. So an entry is
// either a length of 32 bits, which the split checks against the
// block-length rule when it takes it, or the failure taking it raises: the
// range failure of a value that does not fit in 32 bits (negative or
// beyond), or the exception the conversion itself raised (a value of the
// wrong type), kept as it was thrown and thrown again.
#pragma once

#include <cstdint>
#include <exception>
#include <utility>

namespace vrel {

class SplitLength {
 public:
  explicit SplitLength(uint32_t length) : length_(length) {}

  // A value negative or beyond 32 bits.
  static SplitLength out_of_range() {
    SplitLength entry(0);
    entry.in_range_ = false;
    return entry;
  }
  // A value whose conversion threw `error`.
  static SplitLength failing(std::exception_ptr error) {
    SplitLength entry(0);
    entry.error_ = std::move(error);
    return entry;
  }

  // Throws the conversion's exception of a failing entry; nothing otherwise.
  void rethrow_failure() const {
    if (error_) std::rethrow_exception(error_);
  }
  bool in_range() const { return in_range_; }
  // The length of an entry that neither fails nor lies out of range.
  uint32_t length() const { return length_; }

 private:
  uint32_t length_;
  bool in_range_ = true;
  std::exception_ptr error_;
};

}  // namespace vrel
