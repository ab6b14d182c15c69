// print_index: the JSON description of a stored table index, as it appears
// in the block records ("literal_info", "dist_info").
//
// An index holds max_code_bit table0 entries of code_bit + max_data_bit
// characters (a code field, kept as a string, and a position field), then,
// from the next multiple of 64 characters, table1: max_data_number symbol
// fields of max_data_bit characters, where max_data_bit is the bit length of
// max_data_number - 1. The index is described as it is, not validated; a view
// too short to hold it is rejected rather than read past.
#include <string>

#include "common/check.h"
#include "vrel/bit_string.h"
#include "vrel/vrel.h"

namespace vrel {

namespace {
constexpr size_t kTableAlign = 64;
}

nlohmann::json print_index(std::string_view bits, size_t max_data_number, size_t code_bit,
                           size_t max_code_bit) {
  if (max_code_bit == 0) max_code_bit = code_bit;
  const size_t max_data_bit = max_data_number == 0 ? 64 : bit_length(max_data_number - 1);
  const size_t entry_bits = code_bit + max_data_bit;
  const size_t table1_offset =
      (entry_bits * max_code_bit + kTableAlign - 1) / kTableAlign * kTableAlign;
  VREL_CHECK(bits.size() >= table1_offset + max_data_number * max_data_bit, kPrintIndexShort);

  nlohmann::json info = nlohmann::json::object();
  info["code_bit"] = code_bit;
  info["max_code_bit"] = max_code_bit;
  info["max_data_number"] = max_data_number;
  info["max_data_bit"] = max_data_bit;

  nlohmann::json table0 = nlohmann::json::array();
  table0.get_ref<nlohmann::json::array_t&>().reserve(max_code_bit);
  for (size_t j = 0; j < max_code_bit; ++j) {
    const size_t at = j * entry_bits;
    nlohmann::json entry = nlohmann::json::object();
    entry[std::string(bits.substr(at, code_bit))] = bits_value(bits, at + code_bit, max_data_bit);
    table0.push_back(std::move(entry));
  }
  info["table0"] = std::move(table0);

  nlohmann::json table1 = nlohmann::json::array();
  table1.get_ref<nlohmann::json::array_t&>().reserve(max_data_number);
  for (size_t k = 0; k < max_data_number; ++k) {
    table1.push_back(bits_value(bits, table1_offset + k * max_data_bit, max_data_bit));
  }
  info["table1"] = std::move(table1);
  return info;
}

}  // namespace vrel
