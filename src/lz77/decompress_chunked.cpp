// The LZ77 decompressor.
//
// The window is the last Max_Offset bytes produced, initially all 'Z'
// (0x5A). Instead of a ring buffer the bytes are decoded into one linear
// buffer whose first Max_Offset bytes are the window in front of the bytes of
// the current chunk; a match at distance D copies byte by byte from D bytes
// back, so it may repeat bytes it has just produced, and a match reaching
// before the first produced byte copies the filler. When a chunk is full it is
// handed to the sink and its last Max_Offset bytes move to the front.
//
// The buffer capability C counts the bytes produced while it is below
// Max_Offset; a match whose distance exceeds it reads filler bytes and is
// reported on standard output, after the bytes of the match have reached the
// sink. Before any failed check the bytes decoded so far reach the sink too,
// so callers see exactly the bytes a byte-by-byte decoder would have written.
#include <algorithm>
#include <cstring>
#include <iostream>
#include <vector>

#include "common/check.h"
#include "lz77/byte_access.h"
#include "lz77/lz77.h"

namespace vrel {

namespace {
using lz77_detail::load_token;

constexpr unsigned char kFiller = 'Z';
constexpr uint64_t kChunkBytes = uint64_t{1} << 20;  // largest piece handed to the sink
constexpr uint64_t kCopyBlock = 16;                  // a match may write this far past its end
constexpr uint16_t kLastLengthToken = 256 + MAX_LA_SIZE - MIN_LA_SIZE;

// Copies length bytes from distance back, with the meaning of a byte-by-byte
// copy; may write up to kCopyBlock - 1 bytes beyond the end.
inline void copy_match(unsigned char* dest, uint32_t distance, uint32_t length) {
  const unsigned char* source = dest - distance;
  if (distance >= kCopyBlock) {
    // Each block reads only bytes already final.
    for (uint32_t i = 0; i < length; i += kCopyBlock) std::memcpy(dest + i, source + i, kCopyBlock);
  } else if (distance == 1) {
    std::memset(dest, source[0], length);
  } else {
    for (uint32_t i = 0; i < length; ++i) dest[i] = source[i];
  }
}

class ChunkedOutput {
 public:
  ChunkedOutput(uint32_t window, const std::function<void(std::string_view)>& sink)
      : window_(window),
        buffer_(window + kChunkBytes + kCopyBlock, kFiller),
        sink_(sink),
        end_(window),
        pending_(window) {}

  unsigned char* end() { return buffer_.data() + end_; }
  void advance(uint32_t n) { end_ += n; }

  // Keeps room for one more item in the current chunk.
  void make_room() {
    if (end_ - window_ + MAX_LA_SIZE <= kChunkBytes) return;
    deliver();
    std::memmove(buffer_.data(), buffer_.data() + end_ - window_, window_);
    end_ = window_;
    pending_ = window_;
  }

  // Hands the bytes produced since the last delivery to the sink.
  void deliver() {
    if (end_ == pending_) return;
    sink_(std::string_view(reinterpret_cast<const char*>(buffer_.data() + pending_),
                           end_ - pending_));
    pending_ = end_;
  }

 private:
  const uint64_t window_;
  std::vector<unsigned char> buffer_;
  const std::function<void(std::string_view)>& sink_;
  uint64_t end_;      // where the next byte goes
  uint64_t pending_;  // first byte not yet handed to the sink
};
}  // namespace

void decompress_chunked(std::string_view istr, int32_t Max_Offset,
                        const std::function<void(std::string_view)>& sink) {
  VREL_CHECK(Max_Offset <= MAX_SB_SIZE && Max_Offset >= MIN_SB_SIZE,
             "Max_Offset <= MAX_SB_SIZE && Max_Offset >= MIN_SB_SIZE");
  // A window of no bytes can hold no history: refuse it before any output.
  VREL_CHECK(Max_Offset > 0, "Max_Offset > 0");
  VREL_CHECK(istr.size() % 2 == 0, "istr.size() % 2 == 0");

  const uint64_t tokens = istr.size() / 2;
  const uint32_t window = static_cast<uint32_t>(Max_Offset);
  const uint32_t end_marker_distance = window + 1;
  const char* stream = istr.data();
  ChunkedOutput output(window, sink);
  int32_t capability = 0;

  for (uint64_t addr = 0; addr < tokens; ++addr) {
    output.make_room();
    const uint16_t token = load_token(stream, addr);
    if (token < kFirstLengthToken) {
      *output.end() = static_cast<unsigned char>(token);
      output.advance(1);
      if (capability < Max_Offset) ++capability;
      continue;
    }
    if (token > kLastLengthToken) [[unlikely]] {
      output.deliver();
      VREL_CHECK(token <= kLastLengthToken, "token <= 256+MAX_LA_SIZE-MIN_LA_SIZE");
    }
    if (++addr >= tokens) [[unlikely]] {
      output.deliver();
      VREL_CHECK(addr < tokens, "++addr < istr.size()/2");
    }
    const uint16_t distance = load_token(stream, addr);
    if (distance == end_marker_distance) break;
    if (distance == 0 || distance > window) [[unlikely]] {
      output.deliver();
      VREL_CHECK(distance != 0 && distance <= window, "offset != 0 && offset <= Max_Offset");
    }
    const uint32_t length = token - kLengthTokenBias;
    copy_match(output.end(), distance, length);
    output.advance(length);
    if (capability < Max_Offset) {
      if (distance > capability) [[unlikely]] {
        output.deliver();
        std::cout << "Use uninit data in offset " << 2 * addr << ", distance = " << distance
                  << ", buffer capability = " << capability << std::flush;
      }
      capability += static_cast<int32_t>(length);
    }
  }
  output.deliver();
}

}  // namespace vrel
