// Blocks coded ahead in a ring of slots: block i lives in slot i % slots
// until it is released, and block i + slots starts only then.
#include "vrel/coded_blocks.h"

#include <algorithm>
#include <utility>

#include "vrel/block_codec.h"
#include "vrel/json_teardown.h"

namespace vrel {

CodedBlocks::CodedBlocks(std::string_view tokens, std::span<const BlockInfo> blocks, size_t threads,
                         Finish finish)
    : tokens_(tokens),
      blocks_(blocks),
      threads_(std::max<size_t>(1, threads)),
      finish_(std::move(finish)),
      slots_(std::clamp<size_t>(threads_ == 1 ? 1 : kAheadPerThread * threads_, 1,
                                std::max<size_t>(1, blocks.size()))) {}

CodedBlocks::~CodedBlocks() {
  for (Slot& s : slots_) s.task.settle();
  for (Slot& s : slots_) release_json(s.block.info);
}

uint64_t CodedBlocks::tokens_of(size_t i) const {
  return blocks_[i].end - (i == 0 ? 0 : blocks_[i - 1].end);
}

void CodedBlocks::code(size_t i) {
  Slot& s = slot(i);
  const uint64_t start = i == 0 ? 0 : blocks_[i - 1].end;
  const std::string_view tokens = tokens_.substr(start, blocks_[i].end - start);
  // A short block's codes were not kept: they are those of its tokens.
  const HuffmanInfo recounted = blocks_[i].codes_kept ? HuffmanInfo() : HuffmanTable(tokens);
  s.block.info = nlohmann::json();
  s.block.bytes = BlockEncode(s.block.info, tokens,
                              blocks_[i].codes_kept ? blocks_[i].huffman_info : recounted);
  s.coded = true;
  if (finish_in_tasks_.load(std::memory_order_acquire)) {
    finish_(i, s.block);
    s.finished = true;
  }
}

void CodedBlocks::finish_in_tasks() {
  finish_in_tasks_.store(true, std::memory_order_release);
  // A block whose task is done either was finished there or saw the flag
  // unset (or failed: its failure is rethrown when it is taken); a task
  // still running sees it set, or its block is finished when taken.
  std::vector<size_t> coded;
  for (size_t i = taken_; i < started_; ++i) {
    const Slot& s = slot(i);
    if (s.task.done() && s.coded && !s.finished) coded.push_back(i);
  }
  parallel_for_on(static_cast<unsigned>(threads_), coded.size(), [&](size_t k) {
    Slot& s = slot(coded[k]);
    finish_(coded[k], s.block);
    s.finished = true;
  });
}

void CodedBlocks::start() {
  if (threads_ == 1) return;
  // Workers for the threads the tokens pay for, this one among them.
  use_threads(static_cast<unsigned>(threads_));
  while (started_ < blocks_.size()) {
    const size_t ahead = started_ - released_;
    const uint64_t tokens = tokens_of(started_);
    if (ahead == slots_.size() ||
        (ahead >= threads_ && tokens_ahead_ + tokens > kAheadTokenBytes)) {
      return;
    }
    const size_t i = started_++;
    tokens_ahead_ += tokens;
    slot(i).coded = slot(i).finished = false;
    slot(i).task = submit([this, i] { code(i); });
  }
}

CodedBlock& CodedBlocks::take() {
  const size_t i = taken_++;
  Slot& s = slot(i);
  if (started_ == i) {
    // One thread: the block is coded now.
    ++started_;
    tokens_ahead_ += tokens_of(i);
    s.coded = s.finished = false;
    code(i);
  } else {
    s.task.wait();
  }
  if (!s.finished) {
    finish_(i, s.block);
    s.finished = true;
  }
  return s.block;
}

void CodedBlocks::release() {
  const size_t i = taken_ - 1;
  Slot& s = slot(i);
  // Freed now (assigning an empty string would keep its buffer).
  std::string().swap(s.block.bytes);
  release_json(s.block.info);
  s.task = Task();
  tokens_ahead_ -= tokens_of(i);
  ++released_;
  start();
}

}  // namespace vrel
