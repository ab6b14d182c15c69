// Streaming computation of the checkpoint range CRCs.
#include "vrel/checkpoints.h"

#include <algorithm>

#include "vrel/block_layout.h"
#include "vrel/byte_order.h"
#include "vrel/crc.h"

namespace vrel {

// Keeps only a view of the checkpoints, so their array must outlive this object.
CheckpointCrcs::CheckpointCrcs(std::span<const Checkpoint> checkpoints, bool chained)
    : checkpoints_(checkpoints), chained_(chained), reg_(kCrcInit) {
  computed_.reserve(checkpoints.size());
}

void CheckpointCrcs::feed(std::string_view bytes) {
  // Counts bytes past the last completed range too, where pos_ stops.
  size_ += bytes.size();
  const unsigned char* data = bytes_of(bytes.data());
  size_t at = 0;
  while (!blocked_ && computed_.size() < checkpoints_.size()) {
    const size_t next = computed_.size();
    const uint64_t end = checkpoints_[next].end;
    // Without this, end - pos_ would wrap below zero; an equal end is an empty range and yields
    // its seed.
    if (next > 0 && end < checkpoints_[next - 1].end) {
      blocked_ = true;
      return;
    }
    // With ends 10 and 25, feeding 16 bytes takes 10, then 6.
    const size_t take = static_cast<size_t>(std::min<uint64_t>(end - pos_, bytes.size() - at));
    reg_ = crc32_mpeg2(data + at, take, reg_);
    at += take;
    pos_ += take;
    if (pos_ < end) return;  // the range goes on in the next bytes
    computed_.push_back(reg_);
    if (!chained_) reg_ = checkpoints_[next].crc;
  }
}

}  // namespace vrel
