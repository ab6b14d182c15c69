// The files vrel-inspect reads, whole, and their kind.
//
// A container starts with the magic "VR"; a report is JSON text (its first
// non-blank character is '[' or '{' and it holds no NUL byte); anything else
// is taken for a token stream, which has no header of its own.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vrel::inspect {

enum class Kind { kContainer, kTokens, kReport };

// A file that cannot be read or understood; the message names it.
class Trouble : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct InputFile {
  std::string name;
  std::string bytes;
  Kind kind = Kind::kTokens;
  nlohmann::json report;  // the parsed report, for Kind::kReport
};

// Reports nest four levels deep; text nested deeper than this is refused.
inline constexpr size_t kMaxReportDepth = 256;

// "container", "tokens", "report".
std::optional<Kind> parse_kind(std::string_view word);

// Reads name whole and finds its kind (or takes the forced one); throws
// Trouble for an unreadable file or a report that is not valid JSON.
InputFile read_input(const std::string& name, std::optional<Kind> forced);
// The same for bytes already in memory, named name.
InputFile input_from_bytes(std::string name, std::string bytes, std::optional<Kind> forced);

}  // namespace vrel::inspect
