// The block decoder's form that appends to a string (the container decoder's
// token stream) instead of a stream.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace vrel {

// BlockDecode, appending the block's tokens to tokens; returns the record.
nlohmann::json block_decode_append(std::string& tokens, std::string_view istr);

}  // namespace vrel
