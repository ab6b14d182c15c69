// The old content of a replaced output file, removed on a thread of its own.
//
// Putting a new output in place of an existing file leaves the old content
// under the temporary name, to be removed; freeing the blocks and pages of a
// file of tens of MiB takes milliseconds. On a run with threads a large one
// is removed beside the rest of the run, and the run waits for every such
// removal before it ends. The temporary name stays registered for the
// interrupt cleanup until its removal is done, so an interrupted run leaves
// nothing behind either way.
#pragma once

#include <cstdint>
#include <string>

namespace vrel {

// Removes the file `name` (registered for cleanup in `slot`, or -1), of
// `size` bytes: on another thread when that pays and the run has one, else
// here and now.
void remove_replaced(const std::string& name, int slot, uint64_t size);

// While it lives, removals may run on other threads; its end waits for them
// and releases their cleanup slots.
class ReplacedFilesRemoved {
 public:
  ReplacedFilesRemoved() = default;
  ~ReplacedFilesRemoved();
  ReplacedFilesRemoved(const ReplacedFilesRemoved&) = delete;
  ReplacedFilesRemoved& operator=(const ReplacedFilesRemoved&) = delete;
};

}  // namespace vrel
