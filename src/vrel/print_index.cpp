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

namespace vrel {

nlohmann::json print_index(std::string_view bits, size_t max_data_number, size_t code_bit,
                           size_t max_code_bit) {
  const IndexLayout layout(max_data_number, code_bit, max_code_bit);
  max_code_bit = layout.max_code_bit;
  const size_t max_data_bit = layout.max_data_bit;
  VREL_CHECK(bits.size() >= layout.needed(), kPrintIndexShort);

  nlohmann::json info = nlohmann::json::object();
  info["code_bit"] = code_bit;
  info["max_code_bit"] = max_code_bit;
  info["max_data_number"] = max_data_number;
  info["max_data_bit"] = max_data_bit;

  nlohmann::json table0 = nlohmann::json::array();
  table0.get_ref<nlohmann::json::array_t&>().reserve(max_code_bit);
  for (size_t j = 0; j < max_code_bit; ++j) {
    const size_t at = j * layout.entry_width;
    nlohmann::json entry = nlohmann::json::object();
    entry[std::string(bits.substr(at, code_bit))] = bits_value(bits, at + code_bit, max_data_bit);
    table0.push_back(std::move(entry));
  }
  info["table0"] = std::move(table0);

  nlohmann::json table1 = nlohmann::json::array();
  table1.get_ref<nlohmann::json::array_t&>().reserve(max_data_number);
  for (size_t k = 0; k < max_data_number; ++k) {
    table1.push_back(bits_value(bits, layout.table1 + k * max_data_bit, max_data_bit));
  }
  info["table1"] = std::move(table1);
  return info;
}

}  // namespace vrel
