// diff_containers: two containers walked block by block in step, each block
// pair compared region by region in the order of causes:
//   1. the decoded items (payload, with the bit in the block, the token index
//      in the whole stream and the uncompressed offset on each side; a block
//      that ends or fails to decode on one side only is such a difference);
//   2. the code tables, symbol by symbol (code length and bits), and the
//      budget field; these come before the items when the payload bits up to
//      the differing item are the same (the same bits decode otherwise);
//   3. the checkpoint words, while the token streams before them are the
//      same (otherwise they follow from the data);
//   4. the table index bits themselves, then the payload bits (padding);
//   5. the CRC and length fields, as causes only when what they cover is the
//      same, otherwise listed after the cause ("then"); a payload length
//      over payload bytes that agree as far as both reach is a cause before
//      the items it frames.
// File header fields are causes only when no block differs or when every
// byte after the file header is the same (then the blocks follow from them). When both
// containers decode, a last line says whether their token streams differ.
// The two files are scanned on two threads, block i of each at a time.
#include <algorithm>
#include <array>
#include <cstring>

#include "common/format.h"
#include "huffman/huffman.h"
#include "inspect/checks.h"
#include "inspect/container_reader.h"
#include "inspect/diff.h"
#include "inspect/token_items.h"
#include "optimizers/dist_code.h"
#include "parallel/thread_pool.h"
#include "vrel/block_layout.h"
#include "vrel/crc.h"

namespace vrel::inspect {

namespace {

struct Lengths {
  std::array<uint8_t, 512> literal{};
  std::array<uint8_t, 32> dist{};
};

Lengths lengths_of(const BlockScan& scan) {
  Lengths lengths;
  for (const auto& [symbol, code] : scan.literal_codes) {
    if (symbol < lengths.literal.size())
      lengths.literal[symbol] = static_cast<uint8_t>(code.size());
  }
  for (const auto& [symbol, code] : scan.dist_codes) {
    if (symbol < lengths.dist.size()) lengths.dist[symbol] = static_cast<uint8_t>(code.size());
  }
  return lengths;
}

// Coded bits of an item under the block's codes.
uint64_t coded_bits(const Item& item, const Lengths& lengths) {
  uint64_t bits = item.token < 512 ? lengths.literal[item.token] : 0;
  if (item.kind == ItemKind::kMatch || item.kind == ItemKind::kEndMarker) {
    const unsigned code = kDistTables.code[item.distance];
    bits += lengths.dist[code] + kDistTables.extra_bits[item.distance];
  }
  return bits;
}

struct Side {
  explicit Side(const InputFile& file) : file(file), reader(file.bytes) {}
  const InputFile& file;
  ContainerReader reader;
  TokenStore tokens;
  std::optional<BlockResult> block;
  bool decodes = true;  // every block so far decoded whole
  uint64_t stream_tokens = 0;

  bool next(size_t i) {
    block.reset();
    tokens.clear();
    if (i >= reader.located()) return false;
    block = reader.scan_next(tokens);
    if (!block->scan.payload_ok()) decodes = false;
    return true;
  }
  std::string_view bytes() const {
    const uint64_t end =
        std::min<uint64_t>(block->offset + block->scan.block_size, file.bytes.size());
    return std::string_view(file.bytes).substr(block->offset, end - block->offset);
  }
};

// The first token index where the two streams differ, fed a block of either
// side at a time. What one side holds beyond the other waits in its buffer;
// compared bytes are dropped once they are half of it, so each byte is moved
// a bounded number of times however the two sides' blocks fall.
class StreamCompare {
 public:
  // The next tokens of either side (either may be empty); a_ended / b_ended:
  // that side has no more tokens to come, so the other side's tokens beyond
  // it differ at once (and need not be held).
  void feed(std::string_view a, std::string_view b, bool a_ended, bool b_ended) {
    if (first_) return;
    if (a_.size() == a_start_ && b_.size() == b_start_) {
      // Nothing carried over: the two pieces are compared where they lie
      // and only the longer one's rest is kept.
      const size_t n = std::min(a.size(), b.size()) & ~size_t{1};
      if (!match(a.data(), b.data(), n)) return;
      a_.assign(a.substr(n));
      b_.assign(b.substr(n));
      a_start_ = 0;
      b_start_ = 0;
    } else {
      a_.append(a);
      b_.append(b);
      const size_t n = std::min(a_.size() - a_start_, b_.size() - b_start_) & ~size_t{1};
      if (!match(a_.data() + a_start_, b_.data() + b_start_, n)) return;
      a_start_ += n;
      b_start_ += n;
      compact(a_, a_start_);
      compact(b_, b_start_);
    }
    const bool a_left = a_.size() > a_start_;
    const bool b_left = b_.size() > b_start_;
    if ((a_ended && b_left) || (b_ended && a_left)) first_ = same_;
  }
  void finish() {
    feed({}, {}, true, true);
    if (!first_ && a_.size() - a_start_ != b_.size() - b_start_) first_ = same_;
  }
  const std::optional<uint64_t>& first() const { return first_; }

 private:
  // Compares n bytes (whole tokens); false, with first_ set, at a difference.
  bool match(const char* a, const char* b, size_t n) {
    if (n == 0) return true;  // an empty piece may have no storage at all
    if (std::memcmp(a, b, n) == 0) {
      same_ += n / 2;
      return true;
    }
    const size_t pos = static_cast<size_t>(std::mismatch(a, a + n, b).first - a);
    first_ = same_ + pos / 2;
    return false;
  }
  static void compact(std::string& buffer, size_t& start) {
    if (start * 2 < buffer.size()) return;
    buffer.erase(0, start);
    start = 0;
  }

  std::string a_;
  std::string b_;
  size_t a_start_ = 0;
  size_t b_start_ = 0;
  uint64_t same_ = 0;
  std::optional<uint64_t> first_;
};

std::string code_text(const CodeMap& codes, uint16_t symbol) {
  const auto it = codes.find(symbol);
  if (it == codes.end()) return "no code";
  return "code length " + std::to_string(it->second.size()) + " (" + it->second + ")";
}

// The first symbol whose code differs, as "<alphabet>: symbol S ...".
std::string table_difference(const CodeMap& a, const CodeMap& b, const char* alphabet,
                             const char* symbol_word, uint16_t symbols) {
  for (uint16_t s = 0; s < symbols; ++s) {
    const auto ia = a.find(s);
    const auto ib = b.find(s);
    const bool same = (ia == a.end() && ib == b.end()) ||
                      (ia != a.end() && ib != b.end() && ia->second == ib->second);
    if (!same) {
      return std::string(alphabet) + ": " + symbol_word + " " + std::to_string(s) + " " +
             code_text(a, s) + " vs " + code_text(b, s);
    }
  }
  return "";
}

// The region of a header bit (block numbering).
std::string header_region(uint64_t bit) {
  if (bit >= kBudgetBit && bit < kBudgetBit + kBudgetBits) return "header budget field";
  if (bit >= kHeaderCrcByte * 8) return "header CRC-8";
  if (bit >= kDistIndexBit) return "code table distance";
  return "code table literal/length";
}

// The first differing bit of a and b from bit `from`, within both.
std::optional<uint64_t> first_bit(std::string_view a, std::string_view b, uint64_t first_byte,
                                  uint64_t end_byte) {
  const uint64_t end = std::min<uint64_t>({a.size(), b.size(), end_byte});
  for (uint64_t k = first_byte; k < end; ++k) {
    const unsigned x = static_cast<unsigned char>(a[k] ^ b[k]);
    if (x != 0) return k * 8 + static_cast<unsigned>(__builtin_clz(x) - 24);
  }
  return std::nullopt;
}

unsigned bit_at(std::string_view bytes, uint64_t bit) {
  return (static_cast<unsigned char>(bytes[bit / 8]) >> (7 - bit % 8)) & 1;
}

struct BlockDiff {
  std::string cause;
  std::vector<std::string> then;
};

std::string item_side(const Side& side, bool has, const Item& item) {
  if (has) return describe(item);
  const BlockScan& scan = side.block->scan;
  if (scan.payload.failure)
    return "payload does not decode (" + scan.payload.failure->condition() + ")";
  if (!scan.decoded) return "block does not decode";
  return "end of block";
}

// Region 1: the decoded items of the two blocks, walked in step.
// bit receives A's bit of the difference.
std::string items_difference(const Side& a, const Side& b, size_t i, uint64_t& bit) {
  // Items are read from the same start on both sides, so the same token
  // bytes give the same items.
  if (a.tokens.view() == b.tokens.view() &&
      a.block->scan.payload_ok() == b.block->scan.payload_ok()) {
    return "";
  }
  const Lengths la = lengths_of(a.block->scan);
  const Lengths lb = lengths_of(b.block->scan);
  ItemReader ra(a.block->first_token, a.block->uncompressed);
  ItemReader rb(b.block->first_token, b.block->uncompressed);
  ra.reset_piece(a.tokens.view());
  rb.reset_piece(b.tokens.view());
  uint64_t bit_a = kHeaderBits;
  uint64_t bit_b = kHeaderBits;
  Item ia;
  Item ib;
  for (;;) {
    const bool has_a = ra.next(ia);
    const bool has_b = rb.next(ib);
    const bool same = has_a == has_b && (!has_a || ia == ib);
    if (same && !has_a) {
      // Both ended: a difference only if one failed to decode there.
      if (a.block->scan.payload_ok() == b.block->scan.payload_ok()) return "";
    } else if (same) {
      bit_a += coded_bits(ia, la);
      bit_b += coded_bits(ib, lb);
      continue;
    }
    if (!has_a && a.block->scan.payload.failure) bit_a = kHeaderBits + a.block->scan.payload.bit;
    if (!has_b && b.block->scan.payload.failure) bit_b = kHeaderBits + b.block->scan.payload.bit;
    bit = bit_a;
    const uint64_t index_a = has_a ? ia.index : ra.index();
    const uint64_t index_b = has_b ? ib.index : rb.index();
    const uint64_t offset_a = has_a ? ia.offset : ra.offset();
    const uint64_t offset_b = has_b ? ib.offset : rb.offset();
    const auto both = [](uint64_t x, uint64_t y) {
      return std::to_string(x) + (x == y ? "" : " vs " + std::to_string(y));
    };
    return "block " + std::to_string(i) + " payload, bit " + both(bit_a, bit_b) + ": token " +
           both(index_a, index_b) + " at offset " + both(offset_a, offset_b) + ": " +
           item_side(a, has_a, ia) + " vs " + item_side(b, has_b, ib);
  }
}

BlockDiff block_difference(const Side& a, const Side& b, size_t i, bool streams_same) {
  BlockDiff diff;
  const std::string place = "block " + std::to_string(i);
  const BlockScan& sa = a.block->scan;
  const BlockScan& sb = b.block->scan;
  const std::string_view ba = a.bytes();
  const std::string_view bb = b.bytes();
  std::vector<std::string> found;
  const auto field = [&](const std::string& name, uint64_t x, uint64_t y, bool wide) {
    const auto show = [wide](uint64_t v) { return wide ? hex32(v) : std::to_string(v); };
    return place + " " + name + ": " + show(x) + " vs " + show(y);
  };

  // A payload length that differs over payload bytes that agree as far as
  // both reach frames the same bits otherwise: the length word is the cause
  // of whatever the items then show.
  std::string length_cause;
  if (sa.chead[0] != sb.chead[0] && !first_bit(ba, bb, kPayloadOffset, UINT64_MAX)) {
    length_cause =
        field("header payload length", uint64_t{sa.chead[0]} + 1, uint64_t{sb.chead[0]} + 1, false);
  }

  // 1. Items, 2. code tables, 3. the budget field. Other tables or another
  // budget over the same payload bits give other items (or more of them):
  // then the header is the cause, not the items.
  std::vector<std::string> header;
  if (sa.header_fits && sb.header_fits && sa.tables_ok() && sb.tables_ok()) {
    std::string table = table_difference(sa.literal_codes, sb.literal_codes,
                                         "code table literal/length", "symbol", 512);
    if (table.empty()) {
      table = table_difference(sa.dist_codes, sb.dist_codes, "code table distance", "code", 24);
    }
    if (!table.empty()) header.push_back(place + " " + table);
  }
  if (sa.header_fits && sb.header_fits && sa.budget_field != sb.budget_field) {
    header.push_back(field("header budget field", sa.budget_field, sb.budget_field, false));
  }
  if (sa.header_fits && sb.header_fits && sa.tables_ok() && sb.tables_ok()) {
    uint64_t item_bit = 0;
    const std::string items = items_difference(a, b, i, item_bit);
    const std::optional<uint64_t> payload_bit = first_bit(ba, bb, kPayloadOffset, UINT64_MAX);
    const bool same_bits = !payload_bit || *payload_bit > item_bit;
    if (!items.empty() && !same_bits) found.push_back(items);
    found.insert(found.end(), header.begin(), header.end());
    if (!length_cause.empty()) found.push_back(length_cause);
    if (!items.empty() && same_bits) found.push_back(items);
  } else {
    found.insert(found.end(), header.begin(), header.end());
    if (!length_cause.empty()) found.push_back(length_cause);
  }
  std::vector<std::string> checkpoint;
  if (sa.chead[2] != sb.chead[2]) {
    // The word holds end / 8 - 1; its top three bits do not reach the end offset.
    checkpoint.push_back(field("header checkpoint word", sa.chead[2], sb.chead[2], false) +
                         " (end " + std::to_string(a.block->checkpoint.end) + " vs " +
                         std::to_string(b.block->checkpoint.end) + ")");
  }
  if (sa.chead[3] != sb.chead[3]) {
    checkpoint.push_back(field("header checkpoint CRC", sa.chead[3], sb.chead[3], true));
  }
  if (streams_same) found.insert(found.end(), checkpoint.begin(), checkpoint.end());
  // 4. Index bits, then payload bits.
  if (found.empty()) {
    if (const auto bit = first_bit(ba, bb, kCheadBytes, kHeaderCrcByte)) {
      found.push_back(place + " " + header_region(*bit) + ", bit " + std::to_string(*bit) + ": " +
                      std::to_string(bit_at(ba, *bit)) + " vs " + std::to_string(bit_at(bb, *bit)));
    }
  }
  const bool payload_bytes_same =
      ba.size() == bb.size() && ba.substr(std::min(ba.size(), kPayloadOffset)) ==
                                    bb.substr(std::min(bb.size(), kPayloadOffset));
  if (found.empty() && !payload_bytes_same) {
    if (const auto bit = first_bit(ba, bb, kPayloadOffset, UINT64_MAX)) {
      found.push_back(place + " payload, bit " + std::to_string(*bit) + ": " +
                      std::to_string(bit_at(ba, *bit)) + " vs " + std::to_string(bit_at(bb, *bit)) +
                      " (padding or bits after the last symbol)");
    } else {
      found.push_back(place + " payload, bit " +
                      std::to_string(std::min(ba.size(), bb.size()) * 8) + ": the payload of " +
                      (ba.size() < bb.size() ? "A" : "B") + " ends");
    }
  }
  // 5. Fields that cover or count what is above.
  std::vector<std::string> derived;
  if (sa.chead[0] != sb.chead[0] && length_cause.empty()) {
    derived.push_back(field("header payload length", uint64_t{sa.chead[0]} + 1,
                            uint64_t{sb.chead[0]} + 1, false));
  }
  const bool index_same = ba.size() >= kHeaderCrcByte && bb.size() >= kHeaderCrcByte &&
                          ba.substr(kCheadBytes, kHeaderCrcByte - kCheadBytes) ==
                              bb.substr(kCheadBytes, kHeaderCrcByte - kCheadBytes);
  std::string crc8;
  if (sa.header_fits && sb.header_fits && sa.crc8_stored != sb.crc8_stored) {
    crc8 = place + " header CRC-8: " + hex8(sa.crc8_stored) + " vs " + hex8(sb.crc8_stored);
  }
  std::string payload_crc;
  if (sa.chead[1] != sb.chead[1])
    payload_crc = field("header payload CRC", sa.chead[1], sb.chead[1], true);
  if (found.empty() && payload_bytes_same && !payload_crc.empty()) {
    found.push_back(payload_crc);
    payload_crc.clear();
  }
  if (found.empty() && index_same && !crc8.empty()) {
    found.push_back(crc8);
    crc8.clear();
  }
  if (!streams_same) derived.insert(derived.end(), checkpoint.begin(), checkpoint.end());
  if (!payload_crc.empty()) derived.push_back(payload_crc);
  if (!crc8.empty()) derived.push_back(crc8);
  if (found.empty() && !derived.empty()) {
    found.push_back(derived.front());
    derived.erase(derived.begin());
  }
  if (found.empty()) return diff;
  diff.cause = found.front();
  diff.then.assign(found.begin() + 1, found.end());
  diff.then.insert(diff.then.end(), derived.begin(), derived.end());
  return diff;
}

}  // namespace

bool diff_containers(const InputFile& fa, const InputFile& fb, bool all, std::ostream& out) {
  Side a(fa);
  Side b(fb);
  StreamCompare stream;
  std::vector<BlockDiff> diffs;
  const size_t blocks = std::max(a.reader.located(), b.reader.located());
  for (size_t i = 0; i < blocks; ++i) {
    // The two sides are independent until compared: B's block is scanned on
    // a thread of its own while A's is scanned here.
    // A pool task (run here when no thread can be had), waited for before
    // anything it refers to goes out of scope.
    bool has_b = false;
    Task next_b = submit([&b, i, &has_b] { has_b = b.next(i); });
    bool has_a = false;
    try {
      has_a = a.next(i);
    } catch (...) {
      next_b.settle();
      throw;
    }
    next_b.wait();
    // The streams are compared while both decode; once one side has no
    // block left, whatever the other holds beyond it is a difference.
    if (a.decodes && b.decodes) {
      stream.feed(has_a ? a.tokens.view() : std::string_view(),
                  has_b ? b.tokens.view() : std::string_view(), !has_a, !has_b);
    }
    if (!all && !diffs.empty()) {
      if (!a.decodes || !b.decodes || stream.first()) break;
      continue;  // only the stream comparison goes on
    }
    if (!has_a || !has_b) {
      const Side& only = has_a ? a : b;
      diffs.push_back({"block " + std::to_string(i) + ": only in " + (has_a ? "A" : "B") +
                           " (offset " + std::to_string(only.block->offset) + ", length " +
                           std::to_string(only.block->scan.block_size) + ")",
                       {}});
      continue;
    }
    BlockDiff d = block_difference(a, b, i, !stream.first() && a.decodes && b.decodes);
    if (!d.cause.empty()) diffs.push_back(std::move(d));
  }
  const bool both_decode = a.decodes && b.decodes && !a.reader.stop() && !b.reader.stop();
  if (both_decode) stream.finish();

  // The file header, and the framing beyond the blocks.
  const FileHeaderScan& ha = a.reader.header();
  const FileHeaderScan& hb = b.reader.header();
  std::vector<std::string> header;
  const char* names[5] = {"magic", "block count", "origin size", "total size", "file CRC"};
  const uint64_t va[5] = {ha.fhead[0] & 0xFFFF, ha.block_count, ha.fhead[1], ha.fhead[2],
                          ha.fhead[3]};
  const uint64_t vb[5] = {hb.fhead[0] & 0xFFFF, hb.block_count, hb.fhead[1], hb.fhead[2],
                          hb.fhead[3]};
  for (int k = 0; k < 5; ++k) {
    if (va[k] == vb[k]) continue;
    const bool crc = k == 0 || k == 4;
    header.push_back(std::string("file header ") + names[k] + ": " +
                     (crc ? hex32(va[k]) : std::to_string(va[k])) + " vs " +
                     (crc ? hex32(vb[k]) : std::to_string(vb[k])));
  }
  // Every byte after the file header the same: what the blocks show follows
  // from a header field (a block count or total size that frames the same
  // bytes otherwise), which is then the cause.
  const bool body_same =
      fa.bytes.size() == fb.bytes.size() &&
      std::string_view(fa.bytes).substr(std::min(fa.bytes.size(), kFileHeaderSize)) ==
          std::string_view(fb.bytes).substr(std::min(fb.bytes.size(), kFileHeaderSize));
  if (body_same && !header.empty() && !diffs.empty()) {
    BlockDiff lead{header.front(), {}};
    header.erase(header.begin());
    for (const BlockDiff& d : diffs) {
      lead.then.push_back(d.cause);
      lead.then.insert(lead.then.end(), d.then.begin(), d.then.end());
    }
    diffs.assign(1, std::move(lead));
  }
  if (diffs.empty()) {
    if (!header.empty()) {
      diffs.push_back({header.front(), {}});
      header.erase(header.begin());
    } else {
      // Everything inside the total size is the same: the bytes after it differ.
      const uint64_t end = std::min<uint64_t>(ha.fhead[2], fa.bytes.size());
      uint64_t k = end;
      while (k < fa.bytes.size() && k < fb.bytes.size() && fa.bytes[k] == fb.bytes[k]) ++k;
      diffs.push_back({"file bytes after the total size, offset " + std::to_string(k), {}});
    }
  }
  for (size_t k = 0; k < diffs.size(); ++k) {
    out << diffs[k].cause << "\n";
    for (const std::string& line : diffs[k].then) out << "  then: " << line << "\n";
  }
  for (const std::string& line : header) out << "  then: " << line << "\n";
  if (both_decode) {
    if (stream.first()) {
      out << "token streams differ from token " << *stream.first()
          << ": an LZ77-stage difference\n";
    } else {
      out << "token streams are the same: a Huffman-stage difference (other blocks or tables)\n";
    }
  }
  return true;
}

}  // namespace vrel::inspect
