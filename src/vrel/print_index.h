// print_index: the JSON description of a stored table index, as the block
// records carry it ("literal_info", "dist_info").
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string_view>

namespace vrel {

nlohmann::json print_index(std::string_view bits, size_t max_data_number, size_t code_bit,
                           size_t max_code_bit);

}  // namespace vrel
