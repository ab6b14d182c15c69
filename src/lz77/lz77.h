// The LZ77 stage: the compressor and the decompressor of the token stream
// (its values and the parameters' limits are in common/format.h).
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>

#include "common/format.h"

namespace vrel {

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

// Restores the bytes of the token stream istr and writes them to out. A
// stream without the end marker is decoded to its last token; the result
// tells whether the end marker closed it (tokens after it are not decoded).
bool decompress(std::ostream& out, std::string_view istr, int32_t Max_Offset);

// The same decoding, with the restored bytes handed to sink in order, in
// chunks of bounded size (callers that only hash or count the output need
// not hold it). Checks, the diagnostic and the result are exactly those of
// decompress.
bool decompress_chunked(std::string_view istr, int32_t Max_Offset,
                        const std::function<void(std::string_view)>& sink);

// The same decoding into a string.
std::string decompress_to_string(std::string_view istr, int32_t Max_Offset);

// decompress and decompress_to_string for a token stream given on its own (a
// token file to restore): a stream that the end marker does not close, one
// cut short, fails the check "token stream ends with the end marker" after
// its bytes have been written, instead of passing for the whole data.
void decompress_token_file(std::ostream& out, std::string_view istr, int32_t Max_Offset);
std::string decompress_token_file_to_string(std::string_view istr, int32_t Max_Offset);

}  // namespace vrel
