// Input files are mapped into memory rather than copied, and a mapped file
// that another process truncates makes the next access to a page past its
// new end raise SIGBUS. The guard turns that into the same outcome as any
// other failed read: the message naming the file on standard error, every
// unfinished temporary output removed, exit status 2. A SIGBUS at an address
// outside every guarded mapping is left to its default action.
#pragma once

#include <cstddef>
#include <string>

namespace vrel {

// Guards [begin, begin + size); message is the line written on failure.
// Returns the slot to release, or -1 when no slot is free (the mapping then
// simply goes unguarded).
int guard_mapping(const void* begin, size_t size, const std::string& message);
void release_mapping_guard(int slot);

}  // namespace vrel
