// Plain, literal forms of the LZ77 stage, kept as oracles for the fast code:
// the exhaustive-scan compressor (tokens as a vector) and the byte-by-byte
// ring-buffer decompressor with its bounds-checked window.
#pragma once

#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace lz77_reference {

// Greedy LZ77 with the exhaustive scan at every position.
inline std::vector<uint16_t> compress_tokens(std::string_view input, int32_t max_length,
                                             int32_t max_offset) {
  const auto* data = reinterpret_cast<const unsigned char*>(input.data());
  const int64_t size = static_cast<int64_t>(input.size());
  std::vector<uint16_t> tokens;
  int64_t pos = 0;
  int64_t history = 0;
  while (pos < size) {
    const int64_t remaining = size - pos;
    int64_t best = 0;
    int64_t best_distance = 0;
    for (int64_t d = 1; d <= history; ++d) {
      int64_t k = 0;
      while (k < max_length && k < remaining && data[pos + k] == data[pos + k - d]) ++k;
      if (k == 2) k = 1;
      if (k > best) {
        best = k;
        best_distance = d;
      }
    }
    if (best >= 3) {
      tokens.push_back(static_cast<uint16_t>(best + 253));
      tokens.push_back(static_cast<uint16_t>(best_distance));
    } else {
      best = 1;
      tokens.push_back(data[pos]);
    }
    pos += best;
    history = std::min<int64_t>(history + best, max_offset);
  }
  tokens.push_back(256);
  tokens.push_back(static_cast<uint16_t>(max_offset + 1));
  return tokens;
}

// What a decoding run leaves behind: the bytes written, the console text and
// the condition of the check that stopped it (empty after a completed run),
// with the place of the failure: the first token of the item that failed and
// the uncompressed offset of its bytes (-1 when no item is to blame).
struct DecodeRun {
  std::string output;
  std::string console;
  std::string failed_condition;
  int64_t failed_item = -1;
  int64_t failed_at = -1;
};

// The ring-buffer decoder, one byte at a time.
inline DecodeRun decompress(std::string_view istr, int32_t max_offset) {
  DecodeRun run;
  std::ostringstream console;
  auto fail = [&](const char* condition, int64_t item = -1) {
    run.console = console.str();
    run.failed_condition = condition;
    if (item >= 0) {
      run.failed_item = item;
      run.failed_at = static_cast<int64_t>(run.output.size());
    }
    return run;
  };
  if (istr.size() % 2 != 0) return fail("istr.size() % 2 == 0");
  auto token_at = [&](size_t addr) {
    return static_cast<uint16_t>(static_cast<unsigned char>(istr[2 * addr]) |
                                 static_cast<unsigned char>(istr[2 * addr + 1]) << 8);
  };
  std::vector<unsigned char> window(static_cast<size_t>(max_offset), 'Z');
  size_t w = 0;
  int64_t capability = 0;
  const size_t n = istr.size() / 2;
  for (size_t addr = 0; addr < n; ++addr) {
    const uint16_t t = token_at(addr);
    if (t < 256) {
      window.at(w) = static_cast<unsigned char>(t);
      run.output += static_cast<char>(t);
      w = (w + 1) % window.size();
      if (capability < max_offset) ++capability;
    } else if (t <= 511) {
      const auto item = static_cast<int64_t>(addr);
      if (!(++addr < n)) return fail("++addr < istr.size()/2", item);
      const uint16_t d = token_at(addr);
      if (d == max_offset + 1) break;
      if (!(d != 0 && d <= max_offset)) return fail("offset != 0 && offset <= Max_Offset", item);
      const int length = t - 253;
      int64_t s = static_cast<int64_t>(w) - d;
      if (s < 0) s += max_offset;
      for (int i = 0; i < length; ++i) {
        const unsigned char byte = window.at(static_cast<size_t>(s));
        run.output += static_cast<char>(byte);
        window.at(w) = byte;
        w = (w + 1) % window.size();
        s = (s + 1) % max_offset;
      }
      if (capability < max_offset) {
        if (d > capability) {
          console << "Use uninit data in offset " << 2 * addr << ", distance = " << d
                  << ", buffer capability = " << capability;
        }
        capability += length;
      }
    } else {
      return fail("token <= 256+MAX_LA_SIZE-MIN_LA_SIZE", static_cast<int64_t>(addr));
    }
  }
  run.console = console.str();
  return run;
}

}  // namespace lz77_reference
