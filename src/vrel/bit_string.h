// Bit strings ('0'/'1' characters, first character = first bit sent) and
// their byte form: 8 characters to a byte, the first one becoming the byte's
// most significant bit. Numbers inside a bit string are written most
// significant bit first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vrel {

// Packs bits (a multiple of 8 characters; any character other than '0' is a
// one bit) into out, which must hold bits.size() / 8 bytes.
void pack_bits(std::string_view bits, unsigned char* out);
// The bit string of size bytes.
std::string unpack_bits(const unsigned char* data, size_t size);
// The unsigned number written in bits[pos, pos + width), most significant
// first (width <= 64; the caller guarantees the range).
uint64_t bits_value(std::string_view bits, size_t pos, size_t width);

}  // namespace vrel
