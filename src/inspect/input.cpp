// Reading a file whole and telling its kind by its content.
#include "inspect/input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace vrel::inspect {

namespace {

std::string read_whole(const std::string& name) {
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw Trouble("cannot read '" + name + "': " + std::strerror(errno));
  std::string bytes;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) bytes.reserve(static_cast<size_t>(st.st_size));
  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      ::close(fd);
      throw Trouble("cannot read '" + name + "': " + std::strerror(error));
    }
    bytes.append(buffer, static_cast<size_t>(got));
  }
  ::close(fd);
  return bytes;
}

bool looks_like_json(std::string_view bytes) {
  const size_t first = bytes.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return false;
  if (bytes[first] != '[' && bytes[first] != '{') return false;
  return bytes.find('\0') == std::string_view::npos;
}

// The deepest nesting of arrays and objects in JSON text (brackets inside
// strings not counted), read without recursion.
size_t nesting_depth(std::string_view text) {
  size_t depth = 0;
  size_t deepest = 0;
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return deepest;
}

bool ends_with(std::string_view name, std::string_view suffix) {
  return name.size() >= suffix.size() && name.substr(name.size() - suffix.size()) == suffix;
}

}  // namespace

std::optional<Kind> parse_kind(std::string_view word) {
  if (word == "container") return Kind::kContainer;
  if (word == "tokens") return Kind::kTokens;
  if (word == "report") return Kind::kReport;
  return std::nullopt;
}

InputFile read_input(const std::string& name, std::optional<Kind> forced) {
  return input_from_bytes(name, read_whole(name), forced);
}

InputFile input_from_bytes(std::string name, std::string bytes, std::optional<Kind> forced) {
  InputFile file;
  file.name = std::move(name);
  file.bytes = std::move(bytes);
  if (forced) {
    file.kind = *forced;
  } else if (file.bytes.size() >= 2 && file.bytes[0] == 'V' && file.bytes[1] == 'R') {
    file.kind = Kind::kContainer;
  } else if (looks_like_json(file.bytes)) {
    file.kind = Kind::kReport;
  } else if (ends_with(file.name, ".vrelz")) {
    // Named as a container but without its magic: a damaged container, whose
    // checks say what is wrong, rather than a token file of noise.
    file.kind = Kind::kContainer;
  } else {
    file.kind = Kind::kTokens;
  }
  if (file.kind == Kind::kReport) {
    // A report nests four levels deep; far deeper text is not one, and the
    // comparisons on parsed values recurse once per level.
    if (nesting_depth(file.bytes) > kMaxReportDepth) {
      throw Trouble("'" + file.name + "' nests deeper than " + std::to_string(kMaxReportDepth) +
                    " levels: not a report");
    }
    file.report = nlohmann::json::parse(file.bytes, nullptr, /*allow_exceptions=*/false);
    if (file.report.is_discarded()) {
      throw Trouble("'" + file.name + "' is not a valid JSON report");
    }
  }
  return file;
}

}  // namespace vrel::inspect
