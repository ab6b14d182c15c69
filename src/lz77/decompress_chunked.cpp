// The LZ77 decompressor.
//
// The window is the last Max_Offset bytes produced, initially all 'Z'
// (0x5A). Instead of a ring buffer the bytes are decoded into one linear
// buffer whose first Max_Offset bytes are the window in front of the bytes of
// the current chunk; a match at distance D has the meaning of a byte-by-byte
// copy from D bytes back, so it may repeat bytes it has just produced, and a
// match reaching before the first produced byte copies the filler. When a
// chunk is full it is handed to the sink and its last Max_Offset bytes move to
// the front.
//
// The buffer capability C counts the bytes produced while it is below
// Max_Offset; a match whose distance exceeds it reads filler bytes and is
// reported on standard output, after the bytes of the match have reached the
// sink. Before any failed check the bytes decoded so far reach the sink too,
// so callers see exactly the bytes a byte-by-byte decoder would have written.
// A failed check leaves with its place: the first token of the item and the
// uncompressed offset where the item's bytes would have gone.
//
// Two loops share the work. The checked step decodes one item with every
// check, the diagnostic and the end of the stream. The fast loop runs once C
// has reached Max_Offset (no diagnostic is possible any more): it decodes as
// many items as the chunk has room for at MAX_LA_SIZE bytes each, while a
// distance token can follow, so it needs no room or stream check per item. It
// leaves any item that is not an ordinary literal or match (a bad token, a bad
// distance, the end marker) to the checked step, before touching it. Items
// are found by the token walk (token_walk.h), sixteen tokens at a time from a
// mask of the tokens that are not literals, and runs of literals stored 16
// bytes at a time; matches are copied
// 16 or 8 bytes at a time when the distance allows it, and short distances are
// expanded from a pattern word.
#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <ostream>
#include <span>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/check.h"
#include "common/console.h"
#include "common/working_memory.h"
#include "lz77/byte_access.h"
#include "lz77/decompress_pieces.h"
#include "lz77/lz77.h"
#include "lz77/token_walk.h"

namespace vrel {

namespace {
using lz77_detail::load64;
using lz77_detail::load_token;

constexpr unsigned char kFiller = 'Z';
constexpr uint64_t kChunkBytes = uint64_t{1} << 20;  // largest piece handed to the sink
constexpr uint32_t kCopyBlock = 16;                  // a match may write this far past its end
constexpr uint32_t kWordCopy = 8;
// Filler bytes in front of the window, for the word load of copy_match.
constexpr uint32_t kFrontPad = kWordCopy;

// Copies length (>= 1) bytes from distance (>= 1) back, with the meaning of a
// byte-by-byte copy; may write up to kCopyBlock - 1 bytes beyond the end.
inline void copy_match(unsigned char* dest, uint32_t distance, uint32_t length) {
  const unsigned char* source = dest - distance;
  if (distance >= kCopyBlock) {
    // Each block reads only bytes already final.
    std::memcpy(dest, source, kCopyBlock);
    for (uint32_t i = kCopyBlock; i < length; i += kCopyBlock) {
      std::memcpy(dest + i, source + i, kCopyBlock);
    }
  } else if (distance >= kWordCopy) {
    for (uint32_t i = 0; i < length; i += kWordCopy) std::memcpy(dest + i, source + i, kWordCopy);
  } else if constexpr (std::endian::native == std::endian::little) {
    // Distances 1..7 repeat the distance bytes before dest: build 16 bytes of
    // that period and store them every `step` bytes, the largest multiple of
    // the period that fits in 16.
    // The distance bytes come from the 8 bytes just before dest (a load that
    // never touches bytes not yet written), moved down to the low end.
    uint64_t low = load64(dest - kWordCopy) >> (8 * (kWordCopy - distance));
    for (uint32_t shift = 8 * distance; shift < 64; shift *= 2) low |= low << shift;
    unsigned char pattern[kCopyBlock];
    std::memcpy(pattern, &low, kWordCopy);
    if ((kWordCopy % distance) == 0) {
      std::memcpy(pattern + kWordCopy, &low, kWordCopy);
    } else {
      for (uint32_t i = kWordCopy; i < kCopyBlock; ++i) pattern[i] = pattern[i - distance];
    }
    const uint32_t step = kCopyBlock - kCopyBlock % distance;
    for (uint32_t i = 0; i < length; i += step) std::memcpy(dest + i, pattern, kCopyBlock);
  } else {
    for (uint32_t i = 0; i < length; ++i) dest[i] = source[i];
  }
}

// A chunk holds the whole output of a short stream (every token at most one
// longest match), so short streams do not pay for a full chunk buffer.
uint64_t chunk_bytes(uint64_t tokens) {
  return std::clamp<uint64_t>(tokens * MAX_LA_SIZE, MAX_LA_SIZE, kChunkBytes);
}

// The visitor of the fast loop (lz77/token_walk.h): decodes ordinary items
// into out, at most `items` of them, and stops before any other item (a bad
// token, a bad distance, the end marker), which the checked step then takes.
// In a group each literal run is stored 16 bytes at a time from the group's
// low bytes (the bytes after the run are rewritten by what follows).
class FastItems {
 public:
  // out: room for `items` items of MAX_LA_SIZE bytes, and kCopyBlock more;
  // low_bytes: 2 kTokenGroup bytes, 16-byte aligned, for a group's low bytes
  // and the bytes that are only ever copied past the end of a run and
  // overwritten (kept outside the visitor, whose state then stays in
  // registers).
  FastItems(unsigned char* out, uint64_t items, uint32_t window, unsigned char* low_bytes)
      : out(out), items_(items), window_(window), low_bytes_(low_bytes) {}

  bool group_room(size_t) const { return items_ > kTokenGroup; }
  void group(const char* group) {
#if defined(__SSE2__)
    const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(group));
    const __m128i second =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(group + sizeof(__m128i)));
    _mm_store_si128(reinterpret_cast<__m128i*>(low_bytes_), _mm_packus_epi16(first, second));
#else
    for (uint32_t k = 0; k < kTokenGroup; ++k) {
      low_bytes_[k] = static_cast<unsigned char>(load_token(group, k));
    }
#endif
  }
  bool literals(const char*, uint32_t first, uint32_t count) {
    std::memcpy(out, low_bytes_ + first, kTokenGroup);
    out += count;
    items_ -= count;
    return true;
  }
  bool more(size_t) const { return items_ > 0; }
  bool literal(size_t, uint16_t token) {
    *out++ = static_cast<unsigned char>(token);
    --items_;
    return true;
  }
  bool length(size_t, uint16_t token) const {
    if (token > kLastLengthToken) [[unlikely]]
      return false;
    return true;
  }
  bool match(size_t, uint16_t token, uint16_t distance) {
    if (uint32_t{distance} - 1 >= window_) [[unlikely]]
      return false;
    const uint32_t length = token - kLengthTokenBias;
    copy_match(out, distance, length);
    out += length;
    --items_;
    return true;
  }

  unsigned char* out;

 private:
  uint64_t items_;
  const uint32_t window_;
  unsigned char* const low_bytes_;
};

class ChunkedOutput {
 public:
  // chunk_bytes (MAX_LA_SIZE .. kChunkBytes): the size of a full chunk.
  ChunkedOutput(uint32_t window, uint64_t chunk_bytes,
                const std::function<void(std::string_view)>& sink)
      : window_(window),
        chunk_bytes_(chunk_bytes),
        buffer_(kFrontPad + window + chunk_bytes + kCopyBlock),
        sink_(sink),
        end_(start() + window),
        pending_(end_) {
    std::fill_n(buffer_.data(), kFrontPad + window, kFiller);
  }

  unsigned char* end() { return end_; }
  void set_end(unsigned char* end) { end_ = end; }

  // Keeps room for one more item in the current chunk.
  void make_room() {
    if (chunk_used() + MAX_LA_SIZE <= chunk_bytes_) return;
    deliver();
    std::memmove(start(), end_ - window_, window_);
    end_ = start() + window_;
    pending_ = end_;
  }

  // Items of any length that still fit in the current chunk.
  uint64_t room_items() const { return (chunk_bytes_ - chunk_used()) / MAX_LA_SIZE; }

  // Hands the bytes produced since the last delivery to the sink.
  void deliver() {
    if (end_ == pending_) return;
    const auto size = static_cast<size_t>(end_ - pending_);
    sink_(std::string_view(reinterpret_cast<const char*>(pending_), size));
    delivered_ += size;
    pending_ = end_;
  }

  // Bytes produced so far, delivered or not.
  uint64_t produced() const { return delivered_ + static_cast<uint64_t>(end_ - pending_); }

 private:
  unsigned char* start() { return buffer_.data() + kFrontPad; }
  uint64_t chunk_used() const {
    return static_cast<uint64_t>(end_ - buffer_.data()) - kFrontPad - window_;
  }

  const uint64_t window_;
  const uint64_t chunk_bytes_;
  // Pad, window and chunk. Only the pad and the window are filled: every
  // other byte is written before it is read. A full chunk is written through
  // on every pass, so it comes as huge pages (common/working_memory.h).
  WorkingMemory buffer_;
  // Held by reference: the one-shot calls decode within the caller's call,
  // and PieceDecompressor owns the sink its decoder refers to.
  const std::function<void(std::string_view)>& sink_;
  unsigned char* end_;      // where the next byte goes
  unsigned char* pending_;  // first byte not yet handed to the sink
  uint64_t delivered_ = 0;  // bytes handed to the sink so far
};

}  // namespace

namespace lz77_detail {

class Decoder {
 public:
  // pieces: the whole token stream, in order (each holds whole tokens).
  Decoder(std::span<const std::string_view> pieces, int32_t Max_Offset,
          const std::function<void(std::string_view)>& sink)
      : pieces_(pieces),
        tokens_(total_tokens(pieces)),
        max_offset_(Max_Offset),
        window_(static_cast<uint32_t>(Max_Offset)),
        output_(window_, chunk_bytes(tokens_), sink) {
    enter_piece(0, 0);
  }

  // The stream arrives piece by piece through feed().
  Decoder(int32_t Max_Offset, const std::function<void(std::string_view)>& sink,
          std::ostream& diagnostics)
      : pieces_(current_, 1),
        tokens_(0),
        max_offset_(Max_Offset),
        window_(static_cast<uint32_t>(Max_Offset)),
        output_(window_, kChunkBytes, sink),
        diagnostics_(&diagnostics),
        final_(false) {
    enter_piece(0, 0);
  }

  // A failed check leaves with the place of the item that failed.
  void run() {
    try {
      decode_items();
    } catch (CheckFailure& failure) {
      failure.place().token = item_;
      failure.place().uncompressed = output_.produced();
      throw;
    }
  }

  bool ended() const { return ended_; }

  // The next piece of the stream, which starts at the first token not yet
  // consumed; returns the tokens left at its end (see PieceDecompressor).
  size_t feed(std::string_view piece, bool last) {
    VREL_CHECK(piece.size() % 2 == 0, kDecompressOddLength);
    if (ended_) return 0;
    current_[0] = piece;
    enter_piece(0, addr_);
    tokens_ = piece_end_;
    final_ = last;
    run();
    return ended_ ? 0 : static_cast<size_t>(tokens_ - addr_);
  }

 private:
  enum Step { kDecoded, kEndMarker, kNeedMore };

  void decode_items() {
    while (addr_ < tokens_) {
      while (addr_ >= piece_end_) enter_piece(piece_ + 1, piece_end_);
      if (capability_ >= max_offset_ && addr_ + 1 < piece_end_) fast_run();
      if (addr_ >= tokens_) break;
      const Step step = checked_step();
      if (step == kEndMarker) {
        ended_ = true;
        break;
      }
      if (step == kNeedMore) break;
    }
    output_.deliver();
  }

  // Decodes ordinary items until the chunk's room is used, the last token is
  // reached, or an item needs the checked step (left undecoded).
  void fast_run() {
    output_.make_room();
    // Indices within the current piece; a length token before its last token
    // has its distance in the same piece.
    alignas(16) unsigned char low_bytes[2 * kTokenGroup] = {};
    FastItems items(output_.end(), output_.room_items(), window_, low_bytes);
    const WalkStop stop =
        walk_tokens(stream_piece_, addr_ - piece_base_, piece_end_ - piece_base_, items);
    output_.set_end(items.out);
    addr_ = piece_base_ + stop.at;
  }

  // Decodes the item at addr_ with every check. A length token that ends
  // what has been fed so far is left for the next piece (kNeedMore) unless
  // the stream is complete.
  Step checked_step() {
    item_ = addr_;
    output_.make_room();
    const uint16_t token = token_at(addr_);
    if (token < kFirstLengthToken) {
      *output_.end() = static_cast<unsigned char>(token);
      output_.set_end(output_.end() + 1);
      if (capability_ < max_offset_) ++capability_;
      ++addr_;
      return kDecoded;
    }
    if (token > kLastLengthToken) [[unlikely]] {
      output_.deliver();
      VREL_CHECK(token <= kLastLengthToken, kDecompressSymbolRange);
    }
    if (!final_ && addr_ + 1 >= tokens_) return kNeedMore;
    if (++addr_ >= tokens_) [[unlikely]] {
      output_.deliver();
      VREL_CHECK(addr_ < tokens_, kDecompressNoDistance);
    }
    const uint16_t distance = token_at(addr_);
    if (distance == window_ + 1) return kEndMarker;
    if (distance == 0 || distance > window_) [[unlikely]] {
      output_.deliver();
      VREL_CHECK(distance != 0 && distance <= window_, kDecompressDistanceRange);
    }
    const uint32_t length = token - kLengthTokenBias;
    copy_match(output_.end(), distance, length);
    output_.set_end(output_.end() + length);
    if (capability_ < max_offset_) {
      if (distance > capability_) [[unlikely]] {
        output_.deliver();
        *diagnostics_ << "Use uninit data in offset " << 2 * addr_ << ", distance = " << distance
                      << ", buffer capability = " << capability_ << std::flush;
      }
      capability_ += static_cast<int32_t>(length);
    }
    ++addr_;
    return kDecoded;
  }

  static uint64_t total_tokens(std::span<const std::string_view> pieces) {
    uint64_t tokens = 0;
    for (std::string_view piece : pieces) tokens += piece.size() / 2;
    return tokens;
  }

  // Makes piece `index` (starting at token `base`) the current one.
  void enter_piece(size_t index, uint64_t base) {
    piece_ = index;
    piece_base_ = base;
    stream_piece_ = index < pieces_.size() ? pieces_[index].data() : nullptr;
    piece_end_ = base + (index < pieces_.size() ? pieces_[index].size() / 2 : 0);
  }

  // The token at stream index addr (addr < tokens_), in the current piece or
  // a later one (an item may span two pieces).
  uint16_t token_at(uint64_t addr) const {
    if (addr < piece_end_) return load_token(stream_piece_, addr - piece_base_);
    uint64_t base = piece_end_;
    for (size_t i = piece_ + 1;; ++i) {
      const uint64_t size = pieces_[i].size() / 2;
      if (addr < base + size) return load_token(pieces_[i].data(), addr - base);
      base += size;
    }
  }

  std::string_view current_[1];  // the piece being fed, when fed piece by piece
  const std::span<const std::string_view> pieces_;
  uint64_t tokens_;  // tokens of the stream, or so far fed
  const int32_t max_offset_;
  const uint32_t window_;
  ChunkedOutput output_;
  std::ostream* diagnostics_ = &console();
  bool final_ = true;   // whether the stream ends at tokens_
  bool ended_ = false;  // the end marker was decoded: nothing after it counts
  uint64_t addr_ = 0;   // index in the whole stream
  uint64_t item_ = 0;   // first token of the item the checked step decodes
  int32_t capability_ = 0;
  size_t piece_ = 0;
  const char* stream_piece_ = nullptr;
  uint64_t piece_base_ = 0;  // stream index of the current piece's first token
  uint64_t piece_end_ = 0;   // stream index just past it
};

}  // namespace lz77_detail

using lz77_detail::Decoder;

PieceDecompressor::PieceDecompressor(int32_t Max_Offset, std::function<void(std::string_view)> sink,
                                     std::ostream& diagnostics)
    : sink_(std::move(sink)) {
  VREL_CHECK(Max_Offset <= MAX_SB_SIZE && Max_Offset >= MIN_SB_SIZE, kDecompressWindowLimit);
  VREL_CHECK(Max_Offset > 0, kDecompressWindowEmpty);
  decoder_ = std::make_unique<Decoder>(Max_Offset, sink_, diagnostics);
}

PieceDecompressor::~PieceDecompressor() = default;

size_t PieceDecompressor::feed(std::string_view piece, bool last) {
  return decoder_->feed(piece, last);
}

bool decompress_chunked(std::string_view istr, int32_t Max_Offset,
                        const std::function<void(std::string_view)>& sink) {
  VREL_CHECK(Max_Offset <= MAX_SB_SIZE && Max_Offset >= MIN_SB_SIZE, kDecompressWindowLimit);
  // A window of no bytes can hold no history: refuse it before any output.
  VREL_CHECK(Max_Offset > 0, kDecompressWindowEmpty);
  VREL_CHECK(istr.size() % 2 == 0, kDecompressOddLength);
  const std::string_view pieces[] = {istr};
  Decoder decoder(pieces, Max_Offset, sink);
  decoder.run();
  return decoder.ended();
}

void decompress_pieces(std::span<const std::string_view> pieces, int32_t Max_Offset,
                       const std::function<void(std::string_view)>& sink) {
  VREL_CHECK(Max_Offset <= MAX_SB_SIZE && Max_Offset >= MIN_SB_SIZE, kDecompressWindowLimit);
  VREL_CHECK(Max_Offset > 0, kDecompressWindowEmpty);
  for (std::string_view piece : pieces) {
    VREL_CHECK(piece.size() % 2 == 0, kDecompressOddLength);
  }
  Decoder(pieces, Max_Offset, sink).run();
}

}  // namespace vrel
