// The container file: its encoder and its decoders.
//
// Container: 16-byte file header ("VR", block count u16, origin size u32,
// total size u32, CRC-32/MPEG-2 of bytes [16, total size)), then the blocks
// (vrel/block_codec.h).
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

#include "common/format.h"
#include "optimizers/split_length.h"
#include "vrel/report_sink.h"

namespace vrel {

enum OPT_t { OPT_NORMAL = 0, OPT_BEST = 1 };

// Writes the container of the token stream istr to out; returns the report.
// OPT_NORMAL cuts the blocks by the split's lengths (none for the default
// split), OPT_BEST ignores them. A container of 1 MiB or more goes to an out
// that can seek (tellp answers) as its blocks are coded, and its header's
// written size and file CRC are written last, at their place: such an out
// must write where it was sought to (not an append-mode file). When the
// call fails, out holds unspecified bytes.
nlohmann::json VrelEncode(std::ostream& out, std::string_view istr, OPT_t opt,
                          std::span<const SplitLength> split);
// Verifies the container istr and, only when every check passed, writes its
// token stream to out; returns the report. This is the documented decoder of
// the container, which holds the whole token stream before writing any of
// it; the command and the library run VrelDecodeStreaming instead, and the
// tests, fuzz targets and benchmarks use this one as the whole-stream form
// that the streaming decoder must match.
nlohmann::json VrelDecode(std::ostream& out, std::string_view istr);
// VrelDecode for an out that the caller discards when the call fails (a
// temporary file): the same checks in the same order, the same report, the
// same console output and, on success, the same bytes in out, but the tokens
// are written block by block as they are decoded, so they are never held
// whole. When it fails, out holds an unspecified prefix.
nlohmann::json VrelDecodeStreaming(std::ostream& out, std::string_view istr);

// The same two codings with the report handed to `report` block by block, as
// each block is coded or decoded, instead of returned whole: memory no longer
// grows with the report. A call that fails leaves `report` with the records
// of some blocks, to be discarded with the other outputs.
void VrelEncode(std::ostream& out, std::string_view istr, OPT_t opt,
                std::span<const SplitLength> split, ReportSink& report);

// The uncompressed data of a token stream, where the caller holds them (the
// input of a compressing run that also wrote the tokens). On several
// threads the encoder checks the tokens against them block by block and
// takes the checkpoint CRCs from them, instead of restoring the stream in
// order; tokens that do not restore to them are restored in order as
// without them, with the same failures. release, when set, is called once
// the data are no longer needed, before the blocks are coded or (on several
// threads) on a thread of its own while the first are, and always before
// the encoder returns.
struct KnownOrigin {
  std::string_view bytes;
  std::function<void()> release;
};
void VrelEncode(std::ostream& out, std::string_view istr, OPT_t opt,
                std::span<const SplitLength> split, ReportSink& report, const KnownOrigin* origin);
void VrelDecodeStreaming(std::ostream& out, std::string_view istr, ReportSink& report);

// VrelDecodeStreaming that also writes the uncompressed data to `restored` as
// they are produced (like out, a temporary discarded when the call fails:
// it then holds an unspecified prefix), so that a run restoring the data
// need not decompress the token stream a second time. Returns the
// decompressor's diagnostic text, which it printed as VrelDecodeStreaming
// does, for a caller that shows it again for the restoring stage.
std::string VrelDecodeRestoring(std::ostream& out, std::string_view istr, ReportSink& report,
                                std::ostream& restored);

}  // namespace vrel
