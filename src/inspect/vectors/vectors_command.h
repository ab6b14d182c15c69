// `vrel-inspect vectors`: writes a set of conformance vectors with its
// manifest.
//   vrel-inspect vectors make OUTDIR [--seed S] [--scale small|full]
// Statuses as the other commands: 0 done with the coverage complete, 1 the
// coverage is incomplete, 2 trouble.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include "inspect/vectors/vector_set.h"

namespace vrel::inspect::vectors {

int make_command(const std::string& outdir, uint64_t seed, Scale scale, std::ostream& out);

}  // namespace vrel::inspect::vectors
