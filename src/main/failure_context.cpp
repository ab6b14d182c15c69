// The context line of a failed check on a file's data.
#include "main/failure_context.h"

#include <algorithm>

namespace vrel {

void FailureContext::written(const std::string& name) {
  // Removes only the earliest entry with this name, so a name announced twice needs two calls; a
  // name not in the list changes nothing. The rest keep their order, which line() prints.
  const auto it = std::find(unwritten_.begin(), unwritten_.end(), name);
  if (it != unwritten_.end()) unwritten_.erase(it);
}

std::string place_in_words(const FailurePlace& place) {
  std::vector<std::string> parts;
  if (place.file_header) parts.push_back("file header");
  if (place.block) {
    std::string part = "block " + std::to_string(*place.block);
    if (place.byte) part += " at byte " + std::to_string(*place.byte);
    parts.push_back(std::move(part));
  } else if (place.byte) {
    parts.push_back("byte " + std::to_string(*place.byte));
  }
  // An uncompressed offset is worded only beside a token; without one it is left out.
  if (place.token) {
    std::string part = "token " + std::to_string(*place.token);
    if (place.uncompressed)
      part += " at uncompressed offset " + std::to_string(*place.uncompressed);
    parts.push_back(std::move(part));
  }
  std::string words;
  for (const std::string& part : parts) words += (words.empty() ? "" : ", ") + part;
  return words;
}

std::string FailureContext::line(const CheckFailure& failure) const {
  if (data_file_.empty()) return "";
  std::string line = "vrel: in '" + data_file_ + "': ";
  const std::string place = place_in_words(failure.place());
  // An empty place must not add its separator, or two colons would follow the file name.
  if (!place.empty()) line += place + ": ";
  line += failure_description(failure.id());
  for (size_t i = 0; i < unwritten_.size(); ++i) {
    // The first name is tested before the last, so a single name gets "; '" and not " and '".
    // Three names a, b, c give "; 'a', 'b' and 'c'", then " were not written".
    line += (i == 0 ? "; '" : i + 1 == unwritten_.size() ? " and '" : ", '") + unwritten_[i] + "'";
  }
  if (!unwritten_.empty())
    line += unwritten_.size() == 1 ? " was not written" : " were not written";
  return line;
}

std::string FailureContext::inspect_line() const {
  if (data_file_.empty()) return "";
  return "vrel: 'vrel-inspect info " + data_file_ + "' lists every check";
}

}  // namespace vrel
