// print_index: the JSON description of a stored table index, as it appears
// in the block records ("literal_info", "dist_info").
//
// The index is laid out as IndexLayout says: max_code_bit table0 entries (a
// code field, kept as a string, and a position field), then table1's
// max_data_number symbol fields. It is described as it is, not validated; a
// view too short to hold it is rejected rather than read past.
#include "vrel/print_index.h"

#include <string>

#include "common/check.h"
#include "huffman/index_layout.h"
#include "vrel/bit_string.h"
#include "vrel/json_teardown.h"

namespace vrel {

nlohmann::json print_index(std::string_view bits, size_t max_data_number, size_t code_bit,
                           size_t max_code_bit) {
  const IndexLayout layout(max_data_number, code_bit, max_code_bit);
  max_code_bit = layout.max_code_bit;
  const size_t max_data_bit = layout.max_data_bit;
  VREL_CHECK(bits.size() >= layout.needed(), kPrintIndexShort);

  // Everything is built in place inside info, which alone is released if a
  // failure (out of memory) leaves here: no value is destroyed whole while
  // the failure unwinds.
  nlohmann::json info = nlohmann::json::object();
  const auto release_info = release_on_unwind(info);
  info["code_bit"] = code_bit;
  info["max_code_bit"] = max_code_bit;
  info["max_data_number"] = max_data_number;
  info["max_data_bit"] = max_data_bit;

  auto& table0 = (info["table0"] = nlohmann::json::array()).get_ref<nlohmann::json::array_t&>();
  table0.reserve(max_code_bit);
  for (size_t j = 0; j < max_code_bit; ++j) {
    const size_t at = j * layout.entry_width;
    nlohmann::json& entry = table0.emplace_back(nlohmann::json::object());
    entry[std::string(bits.substr(at, code_bit))] = bits_value(bits, at + code_bit, max_data_bit);
  }

  auto& table1 = (info["table1"] = nlohmann::json::array()).get_ref<nlohmann::json::array_t&>();
  table1.reserve(max_data_number);
  for (size_t k = 0; k < max_data_number; ++k) {
    table1.emplace_back(bits_value(bits, layout.table1 + k * max_data_bit, max_data_bit));
  }
  return info;
}

}  // namespace vrel
