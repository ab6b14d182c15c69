// Every way a vrel run can fail, named once.
//
// Each failure has an identity (Failure), and one table row holds its class,
// the text the run prints for it and a description for people. For a failed
// check the text is the condition quoted in the message
//     <file>:<line>: <function>: Assertion `<condition>' failed.
// (the documented wording, not necessarily the C++ expression); for an I/O
// failure it is the fixed part of the message around the file's role and
// name; for a command-line error it is the whole line. Several failures may
// print the same text (four different decoding failures all read
// "curr != nullptr"); they still have identities of their own, so callers
// route errors by identity and never by comparing message texts.
#pragma once

#include <cstdint>
#include <span>

namespace vrel {

enum class FailureClass : uint8_t {
  kFailedCheck,  // invalid or damaged data, or a broken invariant
  kFormatLimit,  // a value beyond what the format can hold
  kIo,           // a file that cannot be read, created or written
  kJson,         // a split file that is not JSON, or a value of the wrong type
  kUsage,        // a command-line error
  kMemory,       // memory exhausted
};

enum class Failure : uint16_t {
  // Length-limited codes and the table index.
  kCodeValueOverflow,
  kFlatCodeLimit,
  kFlatCodeSizes,
  kFlatLengthSizes,
  kIndexAlphabet,
  kIndexTooManySymbols,
  kIndexCodeTooLong,
  kTreeAlphabet,
  kTreeIndexShort,
  kTreePositionRange,
  kTreeLengthsDecrease,
  kPrintIndexShort,
  // LZ77 compressor.
  kCompressLengthLimit,
  kCompressWindowLimit,
  kCompressMatchLength,
  kCompressLiteralOffset,
  kCompressMatchOffset,
  kCompressMatchBytes,
  // LZ77 decompressor.
  kDecompressWindowLimit,
  kDecompressWindowEmpty,
  kDecompressOddLength,
  kDecompressSymbolRange,
  kDecompressNoDistance,
  kDecompressDistanceRange,
  kTokenFileNoEndMarker,
  kStreamInputTooLong,
  // Block statistics, distance codes and splits.
  kStatsOddLength,
  kStatsSymbolRange,
  kStatsNoDistance,
  kStatsDistanceRange,
  kDistCodeRange,
  kGreedyTolerance,
  kSplitOddLength,
  kSplitLengthRange,
  kSplitLengthRule,
  kSplitNoDistance,
  kSplitNoEndMarker,
  // Block encoder.
  kEncodeOddLength,
  kEncodeBlockSymbols,
  kEncodeSymbolRange,
  kEncodeNoDistance,
  kEncodeDistanceRange,
  kEncodeNoCode,
  kEncodeHeaderSize,
  kBitStringPartialByte,
  // Block decoder.
  kBlockShort,
  kPayloadShort,
  kPayloadCrc,
  kHeaderCrc,
  kDistanceCodeRange,
  kBudgetFieldRange,
  kFastLiteralCodeMissing,
  kFastDistanceCodeMissing,
  kEmptyCodeTable,
  kWalkChildMissing,
  kDecodedSymbolRange,
  kDecodedDistanceRange,
  // Container encoder.
  kTooManyBlocks,
  kBlocksOutOfOrder,
  kOriginTooLarge,
  kCheckpointBeyondOrigin,
  kFileTooLarge,
  kWrittenFileTooLarge,
  // Container decoder.
  kFileShort,
  kFileMagic,
  kFileSize,
  kFileCrc,
  kBlockHeaderBeyondFile,
  kBlockBeyondFile,
  kBlocksEndEarly,
  kOriginSize,
  kCheckpointsDecrease,
  kCheckpointBeyondEnd,
  kFirstCheckpointCrc,
  kCheckpointCrc,
  // Files.
  kCannotOpen,
  kCannotRead,
  kCannotCreate,
  kCannotWrite,
  kChangedWhileRead,
  kChangedWhileMapped,
  kOverwritesInput,
  kOverwritesSplitFile,
  kCannotWriteConsole,
  // The split file.
  kSplitFileNotJson,
  kSplitValueInvalid,
  // The command line.
  kRepeatInput,
  kRepeatSplitFile,
  kBestEffortLz77Only,
  kWrongOption,
  kNoInput,
  // Memory (stays last: the table's length is checked against it).
  kOutOfMemory,
};

struct FailureEntry {
  Failure id;
  FailureClass kind;
  const char* text;
  const char* description;
};

// The whole table, in the order of Failure.
std::span<const FailureEntry> failure_table();

const FailureEntry& failure_entry(Failure id);
inline const char* failure_text(Failure id) { return failure_entry(id).text; }
inline FailureClass failure_class(Failure id) { return failure_entry(id).kind; }
inline const char* failure_description(Failure id) { return failure_entry(id).description; }

// "failed check", "format limit", "I/O", "JSON", "usage", "memory".
const char* failure_class_name(FailureClass kind);

}  // namespace vrel
