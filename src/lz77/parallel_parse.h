// The greedy parse on several threads, giving the very tokens of the
// sequential parse (internal to the LZ77 stage).
//
// The input is cut into segments (the last two per thread a quarter of the
// length); each is parsed speculatively from at most Max_Length - 1 bytes
// past its first byte with its real history, and a little past its end (the
// overrun). The parses are then stitched in order into the one true parse,
// whose tokens go to the output as they are settled. Memory: the tokens of
// at most four times the thread count plus six segments, and a match finder
// per thread.
#pragma once

#include <cstdint>
#include <ostream>

namespace vrel::lz77_detail {

// Segment length and overrun of the command's runs: about 250 segments on a
// 64 MiB input, so that the threads run out of segments nearly together at
// the end of the parse; parses of real data meet within a few hundred bytes
// of a boundary.
inline constexpr uint64_t kParseSegmentBytes = uint64_t{256} << 10;
inline constexpr uint64_t kParseOverrunBytes = uint64_t{4} << 10;
// The parallel parse runs from this input size on.
inline constexpr uint64_t kParallelParseMinimum = uint64_t{1} << 20;

struct ItemCounts {
  int64_t literals = 0;
  int64_t matches = 0;
};

// Whether the parallel parse is used for an input of size bytes (at least
// kParallelParseMinimum bytes, more than one thread for them, a window).
bool parallel_parse_pays(uint64_t size, int32_t max_offset);

// Writes the tokens of the greedy parse of input, end marker included, to out
// and returns the item counts, exactly as the sequential compressor would;
// on threads_for(size) threads.
// max_offset >= 1; segment_bytes >= 1 (tests use short ones).
ItemCounts parallel_parse(std::ostream& out, const unsigned char* input, uint64_t size,
                          int32_t max_length, int32_t max_offset,
                          uint64_t segment_bytes = kParseSegmentBytes,
                          uint64_t overrun_bytes = kParseOverrunBytes);

}  // namespace vrel::lz77_detail
