// Names of the files a run writes, all derived from the input name.
#pragma once

#include <optional>
#include <string>

namespace vrel {

inline constexpr const char* kTokenSuffix = ".lz77";
inline constexpr const char* kReportSuffix = ".json";

struct OutputName {
  std::string name;
  // Position of the last ".bin" of the name's last component, when there is
  // one, counted from the start of the whole name as typed (the run prints it
  // as "filename->found :<position>").
  std::optional<size_t> bin_position;
};

// The output file's name: without ".bin" in the last component of the input
// name, the input name followed by ".bin" (decompressing) or ".vrelz"
// (compressing); otherwise the input name cut at that component's last
// ".bin", followed by "_vrelz.bin" (compressing) or ".bin" (decompressing).
OutputName output_name(const std::string& input_name, bool decompress);

}  // namespace vrel
