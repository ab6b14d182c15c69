// Decoding of a block payload into tokens (used by BlockDecode).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

#include "common/check.h"
#include "common/working_memory.h"
#include "huffman/huffman.h"
#include "vrel/decode_tables.h"

namespace vrel {

// The decoded token bytes of a container or block. It grows without
// zero-filling and by moving its pages instead of copying them (a container's
// tokens run to several times its size), in memory laid out for huge pages
// once large (common/working_memory.h), so the decoder can write tokens
// straight into it.
class TokenStore {
 public:
  TokenStore() = default;
  TokenStore(TokenStore&&) noexcept = default;
  TokenStore& operator=(TokenStore&&) noexcept = default;

  size_t size() const { return size_; }
  std::string_view view() const { return {reinterpret_cast<const char*>(memory_.data()), size_}; }
  // The first byte; it stays in place while the store holds no more than it
  // has room for.
  const char* data() const { return reinterpret_cast<const char*>(memory_.data()); }
  // Room for n bytes in all, so that the store stays in place while it fills
  // up to them.
  void reserve(size_t n) {
    if (memory_.size() < n) memory_.grow(n);
  }
  // Makes every later commit and append store the size, released, in
  // `published` (nothing: stop), for a reader on another thread that reads
  // the bytes up to it while the store fills within what it reserved.
  void publish_to(std::atomic<size_t>* published) { published_ = published; }

  // Room for at least n more bytes after size(); returns where they start.
  // The bytes count once committed.
  unsigned char* room(size_t n) {
    if (memory_.size() - size_ < n) grow(n);
    return memory_.data() + size_;
  }
  void commit(size_t n) {
    size_ += n;
    publish();
  }
  // Empties the store, keeping its memory for what comes next.
  void clear() { size_ = 0; }
  // Drops the bytes after the first n (n <= size()).
  void truncate(size_t n) { size_ = n; }
  // Returns the pages beyond the last byte to the system. Growth reserves
  // room ahead (and a huge page is backed whole once touched), so a store
  // that is kept while others fill would otherwise hold up to one unused huge
  // page for good.
  void release_spare() { memory_.shrink(size_); }
  void append(const void* bytes, size_t n) {
    if (n == 0) return;  // an empty store has no memory to copy to
    std::memcpy(room(n), bytes, n);
    size_ += n;
    publish();
  }

 private:
  void grow(size_t n);
  void publish() {
    if (published_) published_->store(size_, std::memory_order_release);
  }

  WorkingMemory memory_;
  size_t size_ = 0;
  std::atomic<size_t>* published_ = nullptr;
};

// The decoding tables of a block, straight from the codes of its two table
// indexes: the literal/length table (root entries fused with distance codes
// and paired literals) and the distance-code table. dist.invalid tells of a
// distance leaf beyond the 24 codes, which must be rejected before decoding.
struct BlockTables {
  DecodeTable literal;
  DecodeTable dist;
};
BlockTables block_tables(const IndexCodes& literal_codes, const IndexCodes& dist_codes);

// Decodes the payload with the block's tables, appending 16-bit little-endian
// tokens to tokens, until the budget is used up, right after the end marker,
// or at the end of the payload. Returns the number of symbols decoded. Fails
// "curr != nullptr" for a bit that leads to a missing child (or follows a
// length token when there is no distance code), exactly where the bit-by-bit
// walk of the decoding trees would; the tokens appended before a failure are
// unspecified (callers discard them).
uint64_t decode_payload(TokenStore& tokens, const unsigned char* payload, size_t payload_bytes,
                        const BlockTables& tables, uint32_t budget);

// Where a payload decode ended, for callers that report a failure instead of
// stopping at it.
struct PayloadOutcome {
  uint64_t symbols = 0;  // symbols decoded whole
  // The payload bit (from its first bit) that failed, or the first bit not
  // decoded when decoding stopped.
  uint64_t bit = 0;
  std::optional<CheckFailure> failure;
};

// decode_payload that hands back its failure: on success the same tokens and
// count; on a failure, tokens holds exactly the tokens of the symbols decoded
// whole before it, and the outcome names the failing bit and the check.
PayloadOutcome decode_payload_outcome(TokenStore& tokens, const unsigned char* payload,
                                      size_t payload_bytes, const BlockTables& tables,
                                      uint32_t budget);

}  // namespace vrel
