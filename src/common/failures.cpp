// The failure table: class, printed text and description of every Failure.
//
// Rows are in the order of the enumeration (checked when compiling), and no
// two rows share a description, so a description names one failure.
#include "common/failures.h"

#include <iterator>

namespace vrel {

namespace {

using enum Failure;
using enum FailureClass;

// Holds one row per enumerator, at the index equal to the enumerator's numeric value, because
// failure_entry() finds a row by indexing and does not search. To add a failure, put the
// enumerator and its row at the same position in both lists, before kOutOfMemory. The third field
// is output and not just documentation: check_failed() puts it into the exception's message, and
// LookupFailure passes it on as its whole text, so rewording one changes what a run prints. It
// must not be null, since those messages are built from it as a C string.
constexpr FailureEntry kTable[] = {
    {kCodeValueOverflow, kFailedCheck, "value < 1 << Max_code_length",
     "code lengths leave no room for the next code value"},
    {kFlatCodeLimit, kFormatLimit, "Max_code_length <= 32",
     "maximum code length above 32 (flat code builder)"},
    {kFlatCodeSizes, kFailedCheck,
     "counts.size() < 65535 && lengths.size() >= counts.size() && values.size() >= counts.size()",
     "flat code builder given too many symbols or too little room"},
    {kFlatLengthSizes, kFailedCheck, "counts.size() < 65535 && lengths.size() >= counts.size()",
     "flat code-length builder given too many symbols or too little room"},
    {kIndexAlphabet, kFormatLimit,
     "code_bit >= max_code_bit && max_code_bit <= 32 && max_code_bit > 0 && "
     "max_data_number <= 65536 && max_data_number > 0",
     "alphabet parameters of a table index being written out of range"},
    {kIndexTooManySymbols, kFailedCheck, "size <= max_data_number",
     "code has more symbols than its table index holds"},
    {kIndexCodeTooLong, kFormatLimit, "order_codes[size-1].second.size() <= max_code_bit",
     "code longer than its table index can state"},
    {kTreeAlphabet, kFormatLimit,
     "code_bit >= max_code_bit && max_code_bit <= 32 && max_code_bit > 0 && "
     "max_data_number <= 65536 && max_data_number > 0",
     "alphabet parameters of a table index being read out of range"},
    {kTreeIndexShort, kFailedCheck, "index.size() >= T + max_data_number * max_data_bit",
     "table index shorter than its layout"},
    {kTreePositionRange, kFailedCheck, "p < max_data_number",
     "table index places a length past the last symbol"},
    {kTreeLengthsDecrease, kFailedCheck, "bit_lens[i] >= length",
     "table index lists code lengths out of order"},
    {kPrintIndexShort, kFailedCheck,
     "bits.size() >= table1_offset + max_data_number * max_data_bit",
     "table index to print shorter than its layout"},

    {kCompressLengthLimit, kFormatLimit, "Max_Length <= MAX_LA_SIZE && Max_Length >= MIN_LA_SIZE",
     "compressor's maximum match length out of range"},
    {kCompressWindowLimit, kFormatLimit, "Max_Offset <= MAX_SB_SIZE && Max_Offset >= MIN_SB_SIZE",
     "compressor's window size out of range"},
    {kCompressMatchLength, kFailedCheck,
     "length != 0 && length != 2 && length <= data_size && length <= Max_Length",
     "compressor chose an impossible match length"},
    {kCompressLiteralOffset, kFailedCheck, "offset == 0", "compressor gave a literal a distance"},
    {kCompressMatchOffset, kFailedCheck, "offset != 0",
     "compressor chose a match without distance"},
    {kCompressMatchBytes, kFailedCheck,
     "offset <= history && memcmp(position, position - offset, length) == 0",
     "compressor chose a match that does not repeat earlier bytes"},

    {kDecompressWindowLimit, kFormatLimit, "Max_Offset <= MAX_SB_SIZE && Max_Offset >= MIN_SB_SIZE",
     "decompressor's window size out of range"},
    {kDecompressWindowEmpty, kFormatLimit, "Max_Offset > 0", "decompressor's window is empty"},
    {kDecompressOddLength, kFailedCheck, "istr.size() % 2 == 0",
     "token stream of odd byte length (decompressor)"},
    {kDecompressSymbolRange, kFailedCheck, "token <= 256+MAX_LA_SIZE-MIN_LA_SIZE",
     "token of 512 or more where a literal or length belongs (decompressor)"},
    {kDecompressNoDistance, kFailedCheck, "++addr < istr.size()/2",
     "length token without a distance (decompressor)"},
    {kDecompressDistanceRange, kFailedCheck, "offset != 0 && offset <= Max_Offset",
     "distance of 0 or beyond the window (decompressor)"},
    {kTokenFileNoEndMarker, kFailedCheck, "token stream ends with the end marker",
     "token file to restore stops before its end marker"},
    {kStreamInputTooLong, kFormatLimit, "origin.size() <= 0xFFFFFFFF",
     "pipe or device input longer than the format's 32-bit sizes"},

    {kStatsOddLength, kFailedCheck, "istr.length() % 2 == 0",
     "token stream of odd byte length (block statistics)"},
    {kStatsSymbolRange, kFailedCheck, "str[i] < 512",
     "token of 512 or more where a literal or length belongs (block statistics)"},
    {kStatsNoDistance, kFailedCheck, "++addr < istr.size()/2",
     "length token without a distance (block statistics)"},
    {kStatsDistanceRange, kFailedCheck, "str[i] != 0 && str[i] <= 4096",
     "distance of 0 or above 4096 (block statistics)"},
    {kDistCodeRange, kFailedCheck, "distance != 0 && distance <= 4096",
     "distance of 0 or above 4096 given a distance code"},
    {kGreedyTolerance, kFailedCheck, "tolerance == 0", "greedy merge given a tolerance"},
    {kSplitOddLength, kFailedCheck, "istr.length() % 2 == 0",
     "token stream of odd byte length (block split)"},
    {kSplitLengthRange, kFormatLimit, "length >= 0 && length <= 0xFFFFFFFF",
     "split length negative or beyond 32 bits"},
    {kSplitLengthRule, kFormatLimit, "length % 4096 == 0 && length <= 512*4096 && length > 0",
     "split length not a positive multiple of 4096 up to 2097152"},
    {kSplitNoDistance, kFailedCheck, "++addr < istr.size()/2",
     "length token without a distance (block split)"},
    {kSplitNoEndMarker, kFailedCheck, "stream ends with the end marker",
     "token stream does not end with the end marker (block split)"},

    {kEncodeOddLength, kFailedCheck, "istr.length() % 2 == 0",
     "token stream of odd byte length (block encoder)"},
    {kEncodeBlockSymbols, kFormatLimit, "token_cnt <= 4096U*512 && token_cnt > 0",
     "block with no symbols or more than 2097152"},
    {kEncodeSymbolRange, kFailedCheck, "str[i] < 512",
     "token of 512 or more where a literal or length belongs (block encoder)"},
    {kEncodeNoDistance, kFailedCheck, "++i < istr.length()/2",
     "length token without a distance (block encoder)"},
    {kEncodeDistanceRange, kFailedCheck, "str[i] != 0 && str[i] <= 4096",
     "distance of 0 or above 4096 (block encoder)"},
    {kEncodeNoCode, kFailedCheck, "map::at", "token without a code in the block's code tables"},
    {kEncodeHeaderSize, kFailedCheck, "bit_str.size() == 736*8", "block header not 736 bytes long"},
    {kBitStringPartialByte, kFailedCheck, "bits.size() % 8 == 0",
     "bit string does not fill whole bytes"},

    {kBlockShort, kFailedCheck, "istr.size() >= 736", "block shorter than its header"},
    {kPayloadShort, kFailedCheck, "istr.size() >= chead[0] + 737",
     "block shorter than its payload length says"},
    {kPayloadCrc, kFailedCheck,
     "chead[1] == CRC::Calculate(istr.data()+736, chead[0]+1, CRC::CRC_32_MPEG2())",
     "payload CRC does not match"},
    {kHeaderCrc, kFailedCheck, "CRC::Calculate(istr.data()+16, 720, CRC::CRC_8()) == 0",
     "block header CRC does not match"},
    {kDistanceCodeRange, kFailedCheck, "data < 24", "distance table holds a code of 24 or more"},
    {kBudgetFieldRange, kFailedCheck, "budget field <= 511",
     "block header announces more than 512 units of symbols"},
    {kFastLiteralCodeMissing, kFailedCheck, "curr != nullptr",
     "payload bits match no literal/length code"},
    {kFastDistanceCodeMissing, kFailedCheck, "curr != nullptr",
     "payload bits match no distance code"},
    {kEmptyCodeTable, kFailedCheck, "curr != nullptr", "code decoded from an empty code table"},
    {kWalkChildMissing, kFailedCheck, "curr != nullptr",
     "payload bits lead to a missing branch of a decoding tree"},
    {kDecodedSymbolRange, kFailedCheck, "data < 512",
     "literal/length table holds a symbol of 512 or more"},
    {kDecodedDistanceRange, kFailedCheck, "data != 0 && data <= 4096",
     "decoded distance of 0 or above 4096"},

    {kTooManyBlocks, kFormatLimit, "blocks.size() <= 65535", "more than 65535 blocks"},
    {kBlocksOutOfOrder, kFailedCheck, "position <= blocks[i].end && blocks[i].end <= istr.size()",
     "blocks do not tile the token stream in order"},
    {kOriginTooLarge, kFormatLimit, "origin.size() <= 0xFFFFFFFF",
     "uncompressed size beyond 32 bits"},
    {kCheckpointBeyondOrigin, kFailedCheck, "end offset <= origin.size()",
     "checkpoint beyond the uncompressed data (container encoder)"},
    {kFileTooLarge, kFormatLimit, "total_size <= 0xFFFFFFFF",
     "planned container file size beyond 32 bits"},
    {kWrittenFileTooLarge, kFormatLimit, "total_size <= 0xFFFFFFFF",
     "coded container file size beyond 32 bits"},

    {kFileShort, kFailedCheck, "istr.size() >= 16", "file shorter than its header"},
    {kFileMagic, kFailedCheck, "(fhead[0] & 0xffff) == ('V' | 'R' << 8)",
     "file does not start with the magic number"},
    {kFileSize, kFailedCheck, "fhead[2] >= 16 && fhead[2] <= istr.size()",
     "file size in the header impossible or beyond the file"},
    {kFileCrc, kFailedCheck,
     "fhead[3] == CRC::Calculate(istr.data()+16, fhead[2]-16, CRC::CRC_32_MPEG2())",
     "file CRC does not match"},
    {kBlockHeaderBeyondFile, kFailedCheck, "offset + 16 <= fhead[2]",
     "block header runs past the end of the file"},
    {kBlockBeyondFile, kFailedCheck, "offset + chead[0] + 737 <= fhead[2]",
     "block runs past the end of the file"},
    {kBlocksEndEarly, kFailedCheck, "offset == fhead[2]", "blocks end before the end of the file"},
    {kOriginSize, kFailedCheck, "origin.size() == fhead[1]",
     "uncompressed size differs from the file header"},
    {kCheckpointsDecrease, kFailedCheck, "end offsets never decrease",
     "checkpoint before the previous one"},
    {kCheckpointBeyondEnd, kFailedCheck, "end offset <= origin.size()",
     "checkpoint beyond the uncompressed data (container decoder)"},
    {kFirstCheckpointCrc, kFailedCheck,
     "ocrc[0].second == CRC::Calculate(origin.data(), ocrc[0].first, CRC::CRC_32_MPEG2())",
     "first checkpoint CRC does not match"},
    {kCheckpointCrc, kFailedCheck, "ocrc[i].second == crc32", "checkpoint CRC does not match"},

    {kCannotOpen, kIo, "cannot open", "a file cannot be opened"},
    {kCannotRead, kIo, "cannot read", "a file cannot be read"},
    {kCannotCreate, kIo, "cannot create", "an output file cannot be created"},
    {kCannotWrite, kIo, "cannot write", "an output file cannot be fully written"},
    {kChangedWhileRead, kIo, "changed size while being read", "an input changed while read"},
    {kChangedWhileMapped, kIo, "changed size while being read",
     "a mapped input shrank while in use"},
    {kOverwritesInput, kIo, "is the input file itself; nothing written",
     "an output would replace the input"},
    {kOverwritesSplitFile, kIo, "would replace the split file",
     "an output would replace the split file"},
    {kCannotWriteConsole, kIo, "cannot write standard output",
     "standard output cannot be fully written"},

    {kSplitFileNotJson, kJson, "is not valid JSON", "split file is not JSON"},
    {kSplitValueInvalid, kJson, "holds an invalid block length",
     "split file value unusable as a block length"},

    {kRepeatInput, kUsage, "Repeat input filename", "input file given twice"},
    {kRepeatSplitFile, kUsage, "Repeat input splitfile", "split file given twice"},
    {kBestEffortLz77Only, kUsage, "-9 option NOT support LZ77 mode", "-9 together with -z"},
    {kWrongOption, kUsage, "Wrong option input!", "unknown option or missing argument"},
    {kNoInput, kUsage, "No input filename", "no input file given"},

    {kOutOfMemory, kMemory, "out of memory", "memory exhausted"},
};

// Proves at compile time that indexing by enumerator is valid. The loop shows that the rows
// present sit at their own positions, and the last line shows that none are missing at the end.
// Both parts are needed, because a table cut short after some row would still pass the loop.
constexpr bool rows_in_order() {
  // The enumerators of Failure have no explicit values, so they count up from 0 just as the rows
  // do. An explicit value that left a gap in the enumeration would make this comparison fail from
  // that row on.
  for (size_t i = 0; i < std::size(kTable); ++i) {
    // If the rows of kFlatCodeLimit (1) and kFlatCodeSizes (2) were swapped, i = 1 would find id 2
    // and the result would be false. A row left out in the middle shows in the same way: without
    // kFlatCodeLimit, index 1 would hold id 2. A row entered twice fails at its second place.
    if (static_cast<size_t>(kTable[i].id) != i) return false;
  }
  // The array takes its length from its initializers, so a forgotten last row gives a shorter
  // table and no empty entry for the loop to find. The largest enumerator plus one must therefore
  // equal the row count. The test relies on kOutOfMemory being the last enumerator, as one
  // declared after it would not be counted here.
  return static_cast<size_t>(kOutOfMemory) + 1 == std::size(kTable);
}
// A mismatch stops the build, so failure_entry() needs no search and no comparison of ids when a
// failure is being reported.
static_assert(rows_in_order(), "failure table rows must follow the order of Failure");

// Stops at the first difference, so that comparing every pair stays well
// within the compilers' limits on constant evaluation.
constexpr bool same_text(const char* a, const char* b) {
  while (*a != '\0' && *a == *b) ++a, ++b;
  // The loop ends at a difference or at the end of a. If both strings end together, both
  // characters are the terminator and the texts are equal. If a is a prefix of b, as "ab" is of
  // "abc", the terminator is compared with 'c' and the result is false. If b is the shorter one,
  // its terminator already differs from a's character, so the loop stops there and does not read
  // past the end of b.
  return *a == *b;
}

// Compares the descriptions pair by pair and leaves the printed texts alone, since those may
// repeat. The token stream length checks show why the descriptions carry a stage name: the
// decompressor, block statistics, block split and block encoder rows share their first 33
// characters and differ only in the parentheses. A row added without a description would stop the
// build too, because reading through a null pointer is not allowed in a constant expression.
constexpr bool descriptions_distinct() {
  for (size_t i = 0; i < std::size(kTable); ++i) {
    // Starting at i + 1 keeps a row from being compared with itself, which would always count as a
    // duplicate, and visits each pair once. For the last row the inner loop has nothing to do.
    for (size_t j = i + 1; j < std::size(kTable); ++j) {
      // Equality of content is what matters, so the characters are compared and not the pointers:
      // two equal string literals may or may not share an address. For the block statistics and
      // block split rows on odd length, same_text() runs through 40 equal characters and stops at
      // 't' against 'p'.
      if (same_text(kTable[i].description, kTable[j].description)) return false;
    }
  }
  return true;
}
// Lets a caller use a description as a key for one failure, which the printed text cannot serve
// as. When a new row trips this, name the stage or the structure concerned in its description.
static_assert(descriptions_distinct(), "two failures share a description");

}  // namespace

// The span views the static table without copying it, so it and the strings it leads to stay valid
// for the whole program. Position i in the span is the failure whose numeric value is i.
std::span<const FailureEntry> failure_table() { return kTable; }

// Constant-time lookup behind failure_text(), failure_class() and failure_description(), and so
// behind the message of every CheckFailure. For kFlatCodeSizes, value 2, it returns the third row.
// The index is not range-checked: id must be a declared enumerator, not an arbitrary integer cast
// to Failure. The reference is to static storage, so callers may keep it.
const FailureEntry& failure_entry(Failure id) { return kTable[static_cast<size_t>(id)]; }

// Returns string literals, so the caller has nothing to free and may hold the pointer for as long
// as it likes.
const char* failure_class_name(FailureClass kind) {
  // There is no default label, so compilers that warn about unhandled enumerators can point here
  // when a class is added to FailureClass.
  switch (kind) {
    case kFailedCheck:
      return "failed check";
    case kFormatLimit:
      return "format limit";
    case kIo:
      return "I/O";
    case kJson:
      return "JSON";
    case kUsage:
      return "usage";
    case kMemory:
      return "memory";
  }
  // Reached only for a value that is no enumerator, which a cast can produce because the
  // underlying uint8_t holds more values than the enumeration names. Without it, such a value
  // would run off the end of a function that must return a pointer.
  return "unknown";
}

}  // namespace vrel
