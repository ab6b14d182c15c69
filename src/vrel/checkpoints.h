// CRCs of the checkpoint ranges of the uncompressed data, computed while the
// data stream past (they need not be held whole).
//
// Checkpoint i covers the bytes [end(i-1), end(i)) (from 0 for the first).
// Its CRC-32/MPEG-2 starts from 0xFFFFFFFF for the first range and, for each
// later one, either from the CRC just computed for the previous range
// (chained: the encoder's running CRC, i.e. the CRC of [0, end(i))) or from the
// previous checkpoint's stored CRC (the decoder's rule). A range whose end lies
// below the previous end is never computed, nor is any range after it; a range
// that ends beyond the data is not completed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace vrel {

struct Checkpoint {
  uint64_t end = 0;  // end offset in the uncompressed data (exclusive)
  uint32_t crc = 0;  // stored CRC (unused when chained)
};

class CheckpointCrcs {
 public:
  CheckpointCrcs(std::span<const Checkpoint> checkpoints, bool chained);

  // The next bytes of the uncompressed data.
  void feed(std::string_view bytes);
  // Completes the ranges that end exactly at the end of the data.
  void finish() { feed({}); }

  uint64_t size() const { return size_; }
  // Checkpoints whose range CRC is known, from the first.
  size_t completed() const { return computed_.size(); }
  uint32_t computed(size_t i) const { return computed_[i]; }

 private:
  std::span<const Checkpoint> checkpoints_;
  bool chained_;
  std::vector<uint32_t> computed_;
  uint64_t pos_ = 0;  // bytes that went into the completed ranges and the current one
  uint64_t size_ = 0;
  uint32_t reg_;
  bool blocked_ = false;
};

}  // namespace vrel
