// The block decoder's form that appends to a token store (the container decoder's
// token stream) instead of a stream.
#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

#include "vrel/payload_decoder.h"

namespace vrel {

// BlockDecode, appending the block's tokens to tokens; returns the record.
nlohmann::json block_decode_append(TokenStore& tokens, std::string_view istr);

}  // namespace vrel
