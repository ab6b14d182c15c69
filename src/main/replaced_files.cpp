// Removal threads for replaced files' old contents, joined at the end of the
// run, which then releases their cleanup slots (on its own thread, like
// every registration).
#include "main/replaced_files.h"

#include <unistd.h>

#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "main/interrupt_cleanup.h"
#include "parallel/address_space.h"
#include "parallel/thread_count.h"

namespace vrel {

namespace {

// Smaller files are removed at once: a thread would cost about as much.
constexpr uint64_t kRemoveAsideMinimum = uint64_t{1} << 20;

struct Removal {
  std::thread thread;
  int slot;
};

std::vector<Removal>& removals() {
  static std::vector<Removal> all;
  return all;
}

}  // namespace

void remove_replaced(const std::string& name, int slot, uint64_t size) {
  if (size >= kRemoveAsideMinimum && thread_count() > 1 && workers_within_address_space(1) > 0) {
    try {
      std::vector<Removal>& all = removals();
      all.reserve(all.size() + 1);
      // The thread takes none of the cleanup signals.
      const CleanupSignalsBlocked hold;
      all.push_back({std::thread([name] { ::unlink(name.c_str()); }), slot});
      return;
    } catch (const std::system_error&) {
    } catch (const std::bad_alloc&) {
    }
  }
  ::unlink(name.c_str());
  unregister_temp_file(slot);
}

ReplacedFilesRemoved::~ReplacedFilesRemoved() {
  for (Removal& removal : removals()) {
    removal.thread.join();
    unregister_temp_file(removal.slot);
  }
  removals().clear();
}

}  // namespace vrel
