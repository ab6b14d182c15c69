// The blocks of a container, coded ahead of the one being written and taken
// in block order: each can be written as soon as it and every block before
// it are coded, while the blocks after it are still being coded.
//
// On several threads the blocks are coded on the pool's threads, up to
// kAheadPerThread blocks per thread at a time and, once there is one per
// thread, no more than kAheadTokenBytes of their tokens, so that the coded
// blocks held stay bounded whatever the container's size; on one thread a
// block is coded when it is taken. A block's failure is rethrown when it is
// taken, so the first failure reported is the lowest block's, as in a loop
// over the blocks in order.
//
// A coded block still lacks its checkpoint fields, which need the checkpoint
// CRCs of the uncompressed data: the owner's `finish` stores them (and may
// take the block's CRC). Blocks coded once finishing_in_tasks() was called
// are finished on the thread that coded them, those coded before it
// there and then, side by side, and any that went between the two when
// taken.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "optimizers/block_split.h"
#include "parallel/thread_pool.h"

namespace vrel {

struct CodedBlock {
  std::string bytes;
  nlohmann::json info;  // the block's record, without its place in the file
  uint32_t crc = 0;     // set by the owner's finish, if it takes one
};

class CodedBlocks {
 public:
  static constexpr size_t kAheadPerThread = 2;
  static constexpr uint64_t kAheadTokenBytes = uint64_t{64} << 20;

  using Finish = std::function<void(size_t index, CodedBlock& block)>;

  // tokens: the whole stream that `blocks` cut; finish must stay valid, and
  // everything it refers to, while this exists.
  CodedBlocks(std::string_view tokens, std::span<const BlockInfo> blocks, size_t threads,
              Finish finish);
  // Waits for the blocks being coded; releases every record without
  // allocating (this may go while an allocation failure unwinds).
  ~CodedBlocks();
  CodedBlocks(const CodedBlocks&) = delete;
  CodedBlocks& operator=(const CodedBlocks&) = delete;

  // Starts coding blocks ahead, as far as the bounds allow.
  void start();
  // From now on, blocks are finished where they are coded; those coded
  // already are finished now, on all threads.
  void finish_in_tasks();
  // The next block in order, coded and finished; rethrows its failure.
  CodedBlock& take();
  // Drops the block last taken and starts coding the next ones.
  void release();

 private:
  struct Slot {
    CodedBlock block;
    Task task;
    bool coded = false;  // by a task that did not fail
    bool finished = false;
  };

  uint64_t tokens_of(size_t i) const;
  Slot& slot(size_t i) { return slots_[i % slots_.size()]; }
  void code(size_t i);

  std::string_view tokens_;
  std::span<const BlockInfo> blocks_;
  size_t threads_;
  Finish finish_;
  std::atomic<bool> finish_in_tasks_{false};
  std::vector<Slot> slots_;
  size_t started_ = 0;         // blocks handed out for coding
  size_t taken_ = 0;           // blocks taken, the last of them maybe still held
  size_t released_ = 0;        // blocks taken and released
  uint64_t tokens_ahead_ = 0;  // of the blocks started and not released
};

}  // namespace vrel
