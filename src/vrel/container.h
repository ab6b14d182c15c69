// The container encoder's core, for a block list already chosen.
#pragma once

#include <nlohmann/json.hpp>
#include <ostream>
#include <string_view>
#include <vector>

#include "optimizers/block_split.h"
#include "vrel/report_sink.h"
#include "vrel/vrel.h"

namespace vrel {

// Writes the container of istr cut into blocks (each block from the previous
// one's end to its own end) and returns the report. Rejects, before writing
// anything, a block list that does not tile a prefix of istr and values beyond
// the format's limits.
nlohmann::json encode_container(std::ostream& out, std::string_view istr,
                                const std::vector<BlockInfo>& blocks);
// The same with the records handed to report as the blocks are coded, and
// the uncompressed data when known (vrel/vrel.h).
void encode_container(std::ostream& out, std::string_view istr,
                      const std::vector<BlockInfo>& blocks, ReportSink& report,
                      const KnownOrigin* origin = nullptr);

}  // namespace vrel
