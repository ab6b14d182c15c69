// `vrel-inspect codes`: both code tables of one block, read from its table
// indexes: every literal/length symbol with a code ("symbol <s> length <n>
// code <bits>"), then every distance code with its base distance and number
// of extra bits ("distance code <c> base <d> extra <e> length <n> code
// <bits>"). Symbols without a code are left out. Status 1 when the tables
// do not build or the header's CRC-8 fails.
#include "common/format.h"
#include "inspect/checks.h"
#include "inspect/commands.h"
#include "inspect/container_reader.h"
#include "inspect/inspect.h"

namespace vrel::inspect {

int codes_command(const std::string& name, uint64_t block, std::ostream& out, std::ostream& err) {
  const InputFile file = read_input(name, Kind::kContainer);
  ContainerReader reader(file.bytes);
  if (block >= reader.located()) {
    throw Trouble("'" + name + "' has no block " + std::to_string(block) + " (" +
                  std::to_string(reader.located()) + " located)");
  }
  TokenStore tokens;
  // Blocks are scanned in order; only the one asked for is printed.
  for (uint64_t i = 0; i < block; ++i) reader.scan_next(tokens);
  const BlockResult result = reader.scan_next(tokens);
  const BlockScan& scan = result.scan;
  if (!scan.header_fits)
    throw Trouble("'" + name + "' block " + std::to_string(block) +
                  ": the header reaches past the file");
  out << "block " << block << " literal/length code: " << scan.literal_codes.size()
      << " symbols, longest " << scan.longest_literal << "\n";
  for (const auto& [symbol, code] : scan.literal_codes) {
    out << "symbol " << symbol << " length " << code.size() << " code " << code << "\n";
  }
  out << "block " << block << " distance code: " << scan.dist_codes.size() << " codes, longest "
      << scan.longest_distance << "\n";
  for (const auto& [symbol, code] : scan.dist_codes) {
    const bool known = symbol < kDistCodeCount;
    out << "distance code " << symbol << " base "
        << (known ? std::to_string(kDistBase[symbol]) : "?") << " extra "
        << (known ? std::to_string(dist_extra_bits(symbol)) : "?") << " length " << code.size()
        << " code " << code << "\n";
  }
  if (scan.tables_failure) {
    out.flush();
    err << "vrel-inspect: '" << name << "' block " << block
        << ": code table is damaged: " << scan.tables_failure->condition() << "\n";
    return kExitFound;
  }
  if (!scan.header_crc_ok()) {
    // The CRC-8 covers both table indexes (and the budget field): codes
    // read from them are not known to be the coded ones.
    out.flush();
    err << "vrel-inspect: '" << name << "' block " << block
        << ": block header CRC does not match (stored " << hex8(scan.crc8_stored) << ", computed "
        << hex8(scan.crc8_computed) << "): the tables may be damaged\n";
    return kExitFound;
  }
  return kExitSame;
}

}  // namespace vrel::inspect
