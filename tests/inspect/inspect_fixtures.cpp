// Fixtures of the vrel-inspect tests.
#include "inspect/inspect_fixtures.h"

#include <unistd.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "common/format.h"
#include "inspect/inspect.h"
#include "lz77/lz77.h"
#include "vrel/crc.h"
#include "vrel/vrel.h"

namespace inspect_test {

namespace fs = std::filesystem;

// mkdtemp replaces the six X's in place, so it needs a writable string; path_ is set only once the
// folder exists.
Folder::Folder() {
  std::string templ = (fs::temp_directory_path() / "vrel-inspect-XXXXXX").string();
  if (::mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = templ;
}

Folder::~Folder() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

std::string Folder::put(const std::string& name, const std::string& bytes) const {
  // The temporary stream is flushed and closed at the end of this statement, so a later run reads
  // the complete file.
  std::ofstream(path_ / name, std::ios::binary) << bytes;
  return name;
}

RunResult Folder::run(std::vector<std::string> words) const {
  for (std::string& word : words) {
    // Only words naming something already in the folder become full paths, so a file must be put
    // before the run that uses it.
    if (fs::exists(path_ / word)) word = (path_ / word).string();
  }
  std::ostringstream out;
  std::ostringstream err;
  RunResult result;
  result.status = vrel::inspect::run(words, out, err);
  result.out = out.str();
  result.err = err.str();
  return result;
}

std::string sample_data(size_t size, uint32_t seed) {
  static const char* const words[] = {"block ", "code ",     "table ",  "the ",
                                      "of ",    "payload ",  "token ",  "match ",
                                      "\n",     "distance ", "literal "};
  std::string data;
  uint32_t x = seed * 2654435761u + 1;
  while (data.size() < size) {
    x = x * 1103515245u + 12345u;
    // Picks 0 to 10 append a word; 11 and 12 append a single letter that breaks up the repeats.
    const uint32_t pick = (x >> 16) % 13;
    if (pick < 11) {
      data += words[pick];
    } else {
      data += static_cast<char>('a' + (x >> 8) % 26);
    }
  }
  data.resize(size);
  return data;
}

std::string tokens_of(const std::string& data) {
  std::ostringstream out;
  vrel::compress(out, data, vrel::kMaxLength, vrel::kMaxOffset);
  return out.str();
}

std::string container_of(const std::string& tokens, size_t block_symbols, std::string* report) {
  const std::vector<vrel::SplitLength> split(64, vrel::SplitLength(block_symbols));
  std::ostringstream out;
  const nlohmann::json json = vrel::VrelEncode(out, tokens, vrel::OPT_NORMAL, split);
  if (report) *report = json.dump(4);
  return out.str();
}

uint32_t word(const std::string& bytes, size_t offset) {
  uint32_t v = 0;
  // Lowest byte first: 10 02 00 00 reads as 0x210. The unsigned cast keeps bytes from 0x80 up from
  // sign-extending over the higher ones.
  for (int k = 3; k >= 0; --k) v = v << 8 | static_cast<unsigned char>(bytes.at(offset + k));
  return v;
}

void set_word(std::string& bytes, size_t offset, uint32_t value) {
  for (int k = 0; k < 4; ++k) bytes.at(offset + k) = static_cast<char>(value >> (8 * k));
}

size_t block_offset(const std::string& file, size_t i) {
  size_t offset = 16;
  // A block takes 736 bytes plus a payload one byte longer than its length word says. With 1000 in
  // block 0, block 1 starts at 16 + 1000 + 737 = 1753.
  for (size_t k = 0; k < i; ++k) offset += word(file, offset) + 737;
  return offset;
}

// The word at 8 is the end of the covered range, counted from the file's start, so it must lie
// between 16 and the file's size.
void refresh_file(std::string& file) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(file.data());
  set_word(file, 12, vrel::crc32_mpeg2(bytes + 16, word(file, 8) - 16));
}

// The CRC-8 covers block bytes 16 to 734 and is stored at 735, just before the payload. The file
// CRC comes last because it covers both block CRCs.
void refresh_block(std::string& file, size_t offset) {
  auto* bytes = reinterpret_cast<unsigned char*>(file.data());
  bytes[offset + 735] = vrel::crc8(bytes + offset + 16, 719);
  set_word(file, offset + 4, vrel::crc32_mpeg2(bytes + offset + 736, word(file, offset) + 1));
  refresh_file(file);
}

// Each value becomes two bytes, low byte first, so 259 gives 03 01; bits above the low 16 are
// lost.
std::string token_bytes(std::initializer_list<unsigned> values) {
  std::string bytes;
  for (unsigned v : values) {
    bytes += static_cast<char>(v & 0xFF);
    bytes += static_cast<char>(v >> 8);
  }
  return bytes;
}

}  // namespace inspect_test
