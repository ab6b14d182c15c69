// `vrel-inspect vectors`: writes a set of conformance vectors with its
// manifest, and runs another implementation against such a set.
//   vrel-inspect vectors make OUTDIR [--seed S] [--scale small|full]
//   vrel-inspect vectors run OUTDIR --decoder 'CMD {in} {out}' [--encoder 'CMD {in} {out}']
// Statuses as the other commands: 0 done (every vector passed, the coverage
// complete), 1 a vector failed (or the coverage is incomplete), 2 trouble.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include "inspect/vectors/vector_set.h"

namespace vrel::inspect::vectors {

int make_command(const std::string& outdir, uint64_t seed, Scale scale, std::ostream& out);
int run_command(const std::string& outdir, const std::string& decoder,
                const std::optional<std::string>& encoder, std::ostream& out, std::ostream& err);

}  // namespace vrel::inspect::vectors
