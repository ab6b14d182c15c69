// `vrel-inspect tokens`: one line per item of a token file, or of the token
// stream a container's blocks decode to (with the block each item comes
// from): "token <index> offset <uncompressed offset>[ block <i>]: <item>".
// --from N starts at the item holding token N; --count K prints K items.
// Status 1 when a block does not decode or a CRC of a listed block fails.
#include "inspect/checks.h"
#include "inspect/commands.h"
#include "inspect/container_reader.h"
#include "inspect/inspect.h"
#include "inspect/token_items.h"

namespace vrel::inspect {

namespace {

struct Printer {
  std::ostream& out;
  uint64_t from;
  std::optional<uint64_t> count;
  uint64_t printed = 0;
  bool done() const { return count && printed >= *count; }
  // Prints the items of piece; false once enough were printed.
  bool print(ItemReader& items, std::string_view piece, const std::string& block) {
    items.reset_piece(piece);
    for (Item item; !done() && items.next(item);) {
      if (item.index + item.tokens() <= from) continue;
      out << "token " << item.index << " offset " << item.offset << block << ": " << describe(item)
          << "\n";
      ++printed;
    }
    return !done();
  }
};

}  // namespace

int tokens_command(const std::string& name, std::optional<Kind> kind, uint64_t from,
                   std::optional<uint64_t> count, std::ostream& out, std::ostream& err) {
  const InputFile file = read_input(name, kind);
  if (file.kind == Kind::kReport)
    throw Trouble("'" + name + "' is a report, which holds no tokens");
  Printer printer{out, from, count};
  ItemReader items;
  if (file.kind == Kind::kTokens) {
    const std::string_view bytes = file.bytes;
    printer.print(items, bytes.substr(0, bytes.size() & ~size_t{1}), "");
    if (bytes.size() % 2 != 0 && !printer.done()) {
      out << "byte " << bytes.size() - 1 << ": odd length, the last byte is not a token\n";
    }
    return kExitSame;
  }
  ContainerReader reader(file.bytes);
  TokenStore tokens;
  int status = kExitSame;
  for (size_t i = 0; i < reader.located(); ++i) {
    const BlockResult block = reader.scan_next(tokens);
    // Items do not span blocks: each block's decoding starts at an item.
    const bool more = printer.print(items, tokens.view(), " block " + std::to_string(i));
    // A block that decodes although a CRC over its tables or payload fails
    // is listed as it decodes, and named.
    const BlockScan& scan = block.scan;
    if (scan.payload_ok() && (!scan.header_crc_ok() || !scan.payload_crc_ok())) {
      out.flush();
      err << "vrel-inspect: '" << name << "' block " << i << ": "
          << (scan.header_crc_ok()
                  ? "payload CRC does not match (stored " + hex32(scan.chead[1]) + ", computed " +
                        hex32(scan.payload_crc) + ")"
                  : "block header CRC does not match (stored " + hex8(scan.crc8_stored) +
                        ", computed " + hex8(scan.crc8_computed) + ")")
          << ": its items may not be the coded ones\n";
      status = kExitFound;
    }
    if (!more) break;
    if (block.scan.payload.failure || !block.scan.decoded) {
      out.flush();
      err << "vrel-inspect: '" << name << "' block " << i << " does not decode"
          << (block.scan.payload.failure ? ": " + block.scan.payload.failure->condition() : "")
          << "\n";
      return kExitFound;
    }
  }
  if (const auto& stop = reader.stop()) {
    out.flush();
    err << "vrel-inspect: '" << name << "' block " << stop->block << ": " << stop->words << "\n";
    return kExitFound;
  }
  return status;
}

}  // namespace vrel::inspect
