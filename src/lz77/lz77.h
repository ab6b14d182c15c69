// The LZ77 stage: token stream constants, the compressor and the decompressor.
//
// Token stream: 16-bit little-endian tokens. A literal is its byte value
// (0..255); a match is a length token L + 253 (256..511 for L = 3..258)
// followed by a distance token D (1..Max_Offset); the stream ends with the
// end marker, length token 256 followed by distance Max_Offset + 1 (4096
// with the window of 4095 bytes that every caller uses).
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>

namespace vrel {

// Limits of the compressor's and decompressor's parameters.
inline constexpr int32_t MIN_LA_SIZE = 3;      // shortest match, smallest Max_Length
inline constexpr int32_t MAX_LA_SIZE = 258;    // longest match, largest Max_Length
inline constexpr int32_t MIN_SB_SIZE = 0;      // smallest Max_Offset
inline constexpr int32_t MAX_SB_SIZE = 32767;  // largest Max_Offset

// The parameters every caller in the system passes.
inline constexpr int32_t kMaxLength = 258;
inline constexpr int32_t kMaxOffset = 4095;

// Token values.
inline constexpr uint16_t kFirstLengthToken = 256;  // also the end marker's length token
inline constexpr uint16_t kLengthTokenBias = 253;   // length token = match length + 253
inline constexpr uint16_t kSymbolLimit = 512;       // literal/length symbols are below this
inline constexpr uint16_t kEndMarkerDistance = kMaxOffset + 1;  // 4096

// Compresses istr into the token stream written to out and returns the
// statistics line "c-token: C, m-token: M, lz77 information entropy: E Byte\n".
std::string compress(std::ostream& out, std::string_view istr, int32_t Max_Length,
                     int32_t Max_Offset);

// The match finder's contract, one call per item: the longest match of at
// least 3 bytes starting at position (history bytes before it may be
// referenced), capped at Max_Length and data_size, nearest distance among
// equal lengths. Returns the length (1 for a literal, with offset set to 0).
int32_t best_length_offset(uint16_t& offset, const unsigned char* position, uint64_t data_size,
                           int32_t history, int32_t Max_Length);

// Restores the bytes of the token stream istr and writes them to out.
void decompress(std::ostream& out, std::string_view istr, int32_t Max_Offset);

// The same decoding, with the restored bytes handed to sink in order, in
// chunks of bounded size (callers that only hash or count the output need
// not hold it). Checks and the diagnostic are exactly those of decompress.
void decompress_chunked(std::string_view istr, int32_t Max_Offset,
                        const std::function<void(std::string_view)>& sink);

// The same decoding into a string.
std::string decompress_to_string(std::string_view istr, int32_t Max_Offset);

}  // namespace vrel
