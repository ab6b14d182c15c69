// Where in a file's data a check failed, as far as the code it passed through
// knew: each layer that catches a failure on its way out adds what it knows
// (the LZ77 decompressor the item, the container decoder the block), and the
// command-line driver words it after the failure's message. Nothing here
// costs the coding loops anything: a place is filled in only on the way out
// of a failure.
#pragma once

#include <cstdint>
#include <optional>

namespace vrel {

struct FailurePlace {
  // The container's 16-byte file header (its fields, or what they describe).
  bool file_header = false;
  // A container block: its index and the file offset of its header.
  std::optional<uint64_t> block;
  // A byte offset in the container file (the block's, when block is set).
  std::optional<uint64_t> byte;
  // A token stream item: the index of its first token (byte offset 2 N in
  // the token stream) and the offset of its bytes in the uncompressed data.
  std::optional<uint64_t> token;
  std::optional<uint64_t> uncompressed;
};

}  // namespace vrel
