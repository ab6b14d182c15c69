// Progress of the running stage: the bytes it has done so far. The stage
// functions add to it once per piece of work (a segment, a block, a chunk of
// output; never per byte), with one relaxed atomic addition each; the
// progress line reads it. Nothing else depends on it.
#pragma once

#include <cstdint>

namespace vrel {

void progress_add(uint64_t bytes);
uint64_t progress_done();
void progress_reset();

}  // namespace vrel
