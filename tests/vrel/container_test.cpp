// The container: the empty file, header fields and checkpoints, reports of
// encoder and decoder, round trips with every split choice, limits of the
// format, and a table of damaged files (each naming the check that must stop
// it, with nothing written).
#include "vrel/container.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iostream>
#include <span>
#include <sstream>
#include <vector>

#include "common/format.h"
#include "lz77/lz77.h"
#include "optimizers/block_split.h"
#include "optimizers/huffman_table.h"
#include "parallel/thread_count.h"
#include "parallel/thread_pool.h"
#include "support/check_matchers.h"
#include "vrel/vrel.h"
#include "vrel/vrel_test_support.h"

namespace {

using vrel_test::word_at;

const std::string kEmptyContainer("VR\0\0\0\0\0\0\x10\0\0\0\xFF\xFF\xFF\xFF", 16);

struct Encoded {
  std::string file;
  nlohmann::json report;
};

// A split of the given block lengths.
std::vector<vrel::SplitLength> lengths(std::initializer_list<uint32_t> values) {
  std::vector<vrel::SplitLength> split;
  for (const uint32_t length : values) split.emplace_back(length);
  return split;
}

Encoded encode(std::string_view tokens, vrel::OPT_t opt = vrel::OPT_NORMAL,
               std::span<const vrel::SplitLength> split = {}) {
  std::ostringstream out;
  Encoded e;
  e.report = vrel::VrelEncode(out, tokens, opt, split);
  e.file = out.str();
  return e;
}

struct Decoded {
  std::string tokens;
  nlohmann::json report;
};

// Decodes with VrelDecode and checks that the streaming decoder agrees.
Decoded decode(std::string_view file) {
  std::ostringstream out;
  Decoded d;
  d.report = vrel::VrelDecode(out, file);
  d.tokens = out.str();
  std::ostringstream streamed;
  EXPECT_TRUE(vrel::VrelDecodeStreaming(streamed, file) == d.report);
  EXPECT_TRUE(streamed.str() == d.tokens);
  return d;
}

// Everything a correct container of tokens must satisfy.
void expect_valid_container(const Encoded& e, std::string_view tokens) {
  const std::string origin = vrel::decompress_to_string(tokens, vrel::kMaxOffset);
  const std::string_view file(e.file);
  ASSERT_GE(file.size(), 16u);
  EXPECT_EQ(file.substr(0, 2), "VR");
  EXPECT_EQ(word_at(file, 0) >> 16, e.report.size());
  EXPECT_EQ(word_at(file, 4), origin.size());
  EXPECT_EQ(word_at(file, 8), file.size());
  EXPECT_EQ(word_at(file, 12), vrel_test::reference_crc32_mpeg2(file.substr(16)));
  // Records: addresses follow the block sizes; token offsets start at 0 and grow.
  uint64_t address = 16, offset = 0;
  for (size_t i = 0; i < e.report.size(); ++i) {
    const nlohmann::json& r = e.report[i];
    EXPECT_EQ(r["address"], address);
    EXPECT_EQ(r["block_index"], i);
    EXPECT_GE(r["block_decompress_offset"].get<uint64_t>(), offset);
    if (i == 0) {
      EXPECT_EQ(r["block_decompress_offset"], 0);
    }
    offset = r["block_decompress_offset"];
    const uint64_t size = r["block_size"];
    EXPECT_EQ(word_at(file, address) + 737u, size);
    address += size;
  }
  EXPECT_EQ(address, file.size());
  // The last checkpoint covers the origin rounded down to 8 bytes.
  if (!e.report.empty()) {
    const size_t last = e.report.back()["address"];
    const uint64_t end = origin.size() / 8 * 8;
    EXPECT_EQ(word_at(file, last + 8), static_cast<uint32_t>(end / 8 - 1));
    EXPECT_EQ(word_at(file, last + 12),
              vrel_test::reference_crc32_mpeg2(std::string_view(origin).substr(0, end)));
  }
}

void expect_round_trip(std::string_view tokens, vrel::OPT_t opt,
                       std::span<const vrel::SplitLength> split) {
  const Encoded e = encode(tokens, opt, split);
  expect_valid_container(e, tokens);
  const Decoded d = decode(e.file);
  EXPECT_TRUE(d.tokens == tokens) << "tokens differ";
  EXPECT_TRUE(d.report == e.report) << "reports differ";
}

TEST(Container, EmptyContainer) {
  const Encoded e = encode("");
  EXPECT_EQ(e.file, kEmptyContainer);
  EXPECT_EQ(e.report, nlohmann::json::array());
  const Decoded d = decode(kEmptyContainer);
  EXPECT_EQ(d.tokens, "");
  EXPECT_EQ(d.report, nlohmann::json::array());
}

TEST(Container, CheckpointsFollowTheCoveredBytes) {
  // 13 bytes in one block: one checkpoint ending at byte 8 (chead[2] = 0).
  const std::string tokens = vrel_test::lz77_tokens("0123456789abc");
  const Encoded e = encode(tokens);
  ASSERT_EQ(e.report.size(), 1u);
  EXPECT_EQ(word_at(e.file, 16 + 8), 0u);
  EXPECT_EQ(word_at(e.file, 16 + 12), vrel_test::reference_crc32_mpeg2("01234567"));

  // Blocks that cover fewer than 8 bytes carry 0xFFFFFFFF twice; blocks that
  // do not pass a multiple of 8 repeat the previous checkpoint.
  vrel_test::Tokens t;
  for (int i = 0; i < 4096; ++i) t.literal('x');
  const std::string many =
      t.bytes() + t.bytes() + vrel_test::Tokens().literal('y').end_marker().bytes();
  std::vector<vrel::BlockInfo> blocks(4);
  const uint64_t ends[] = {2, 8192, 16384, many.size()};
  uint64_t start = 0;
  for (size_t i = 0; i < 4; ++i) {
    blocks[i].end = ends[i];
    blocks[i].huffman_info =
        vrel::HuffmanTable(std::string_view(many).substr(start, ends[i] - start));
    start = ends[i];
  }
  // Blocks: 1 byte, 4095 bytes, 4096 bytes, 1 byte (+ end marker).
  std::ostringstream out;
  const nlohmann::json report = vrel::encode_container(out, many, blocks);
  const std::string file = out.str();
  const std::string origin = vrel::decompress_to_string(many, vrel::kMaxOffset);
  const uint64_t expected_end[] = {0, 4096, 8192, 8192};
  for (size_t i = 0; i < 4; ++i) {
    const size_t at = report[i]["address"];
    const uint64_t end = expected_end[i];
    EXPECT_EQ(word_at(file, at + 8), static_cast<uint32_t>(end / 8 - 1)) << i;
    EXPECT_EQ(word_at(file, at + 12),
              vrel_test::reference_crc32_mpeg2(std::string_view(origin).substr(0, end)))
        << i;
  }
  EXPECT_EQ(word_at(file, 16 + 8), 0xFFFFFFFFu);
  EXPECT_EQ(word_at(file, 16 + 12), 0xFFFFFFFFu);
  // (These blocks do not follow the split rule, so the file is not decoded.)
}

TEST(Container, RoundTripsWithEverySplitChoice) {
  const std::string tokens = vrel_test::lz77_tokens(vrel_test::generated_data(300000, 1));
  expect_round_trip(tokens, vrel::OPT_NORMAL, {});
  expect_round_trip(tokens, vrel::OPT_BEST, {});
  expect_round_trip(tokens, static_cast<vrel::OPT_t>(7), {});
  expect_round_trip(tokens, vrel::OPT_NORMAL, lengths({4096, 8192}));
  // Any option other than 0 is the most-effort split.
  EXPECT_EQ(encode(tokens, static_cast<vrel::OPT_t>(7)).file, encode(tokens, vrel::OPT_BEST).file);
  expect_round_trip(vrel_test::lz77_tokens(""), vrel::OPT_NORMAL, {});
  expect_round_trip(vrel_test::lz77_tokens("a"), vrel::OPT_BEST, {});
}

TEST(Container, RoundTripsBeyondOneFullBlock) {
  const std::string tokens = vrel_test::synthetic_tokens(2097152 + 5000, 2);
  const Encoded e = encode(tokens);
  ASSERT_EQ(e.report.size(), 2u);
  EXPECT_EQ(e.report[0]["block_token"], 2097152);
  EXPECT_EQ(e.report[1]["block_token"], 5001);
  expect_valid_container(e, tokens);
  const Decoded d = decode(e.file);
  EXPECT_TRUE(d.tokens == tokens);
  EXPECT_TRUE(d.report == e.report);
}

TEST(Container, CorpusRoundTrips) {
  std::ifstream in(std::string(VREL_CORPUS_DIR) + "/alice29.txt", std::ios::binary);
  if (!in) GTEST_SKIP() << "corpus absent: " << VREL_CORPUS_DIR;
  const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string tokens = vrel_test::lz77_tokens(data);
  expect_round_trip(tokens, vrel::OPT_NORMAL, {});
  expect_round_trip(tokens, vrel::OPT_BEST, {});
}

TEST(ContainerEncoder, RejectsBeforeWriting) {
  const std::string tokens = vrel_test::lz77_tokens("hello hello hello");
  std::vector<vrel::BlockInfo> one(1);
  one[0].end = tokens.size();
  one[0].huffman_info = vrel::HuffmanTable(tokens);
  struct Case {
    const char* name;
    std::vector<vrel::BlockInfo> blocks;
    const char* condition;
  };
  std::vector<Case> cases;
  cases.push_back(
      {"too many blocks", std::vector<vrel::BlockInfo>(65536), "blocks.size() <= 65535"});
  cases.push_back(
      {"end beyond the stream", one, "position <= blocks[i].end && blocks[i].end <= istr.size()"});
  cases.back().blocks[0].end += 2;
  cases.push_back({"ends going back",
                   {one[0], one[0]},
                   "position <= blocks[i].end && blocks[i].end <= istr.size()"});
  cases.back().blocks[1].end = 2;
  cases.push_back({"total size of 2^32", {one[0], one[0]}, "total_size <= 0xFFFFFFFF"});
  cases.back().blocks[0].end = 0;
  cases.back().blocks[0].huffman_info.origin_size = 0;
  cases.back().blocks[0].huffman_info.payload_size = 0xFFFFF000u;
  cases.back().blocks[1].huffman_info.payload_size = 0x1000u;
  cases.push_back({"checkpoint beyond the data", one, "end offset <= origin.size()"});
  cases.back().blocks[0].huffman_info.origin_size = 100;
  // On several threads the blocks are coded while the checks run, and none
  // of them is finished with checkpoint fields the checks reject.
  vrel::set_parallel_work_minimum(0);
  for (unsigned threads : {1u, 3u}) {
    vrel::set_thread_count(threads);
    for (const Case& c : cases) {
      std::ostringstream out;
      EXPECT_CHECK_FAILS(vrel::encode_container(out, tokens, c.blocks), c.condition);
      EXPECT_TRUE(out.str().empty()) << c.name << " on " << threads << " threads";
    }
  }
  vrel::set_thread_count(1);
  vrel::set_parallel_work_minimum(vrel::kParallelWorkMinimum);
}

// One damaged file per row: the check that must stop it; nothing is written.
TEST(ContainerDecoder, DamageTable) {
  const std::string tokens = vrel_test::lz77_tokens(vrel_test::generated_data(400000, 3));
  const Encoded e = encode(tokens, vrel::OPT_NORMAL, lengths({4096, 4096}));
  ASSERT_GE(e.report.size(), 3u);
  const std::string& good = e.file;
  const size_t b0 = e.report[0]["address"], b1 = e.report[1]["address"];
  const size_t last = e.report.back()["address"];

  const char* file_crc =
      "fhead[3] == CRC::Calculate(istr.data()+16, fhead[2]-16, CRC::CRC_32_MPEG2())";
  const char* payload_crc =
      "chead[1] == CRC::Calculate(istr.data()+736, chead[0]+1, CRC::CRC_32_MPEG2())";
  const char* header_crc = "CRC::Calculate(istr.data()+16, 720, CRC::CRC_8()) == 0";
  const char* total_size = "fhead[2] >= 16 && fhead[2] <= istr.size()";

  struct Case {
    std::string name;
    std::function<void(std::string&)> damage;
    bool refresh_crc;  // repair the file CRC after the damage
    const char* condition;
  };
  auto flip = [](size_t at) { return [at](std::string& f) { f[at] ^= 0x01; }; };
  auto word = [](size_t at, uint32_t v) {
    return [at, v](std::string& f) { vrel_test::set_word(f, at, v); };
  };
  auto truncate = [](size_t n) { return [n](std::string& f) { f.resize(n); }; };
  const uint32_t count = word_at(good, 0) >> 16;
  const uint32_t b1_end = word_at(good, b1 + 8);
  std::vector<Case> cases = {
      {"magic V", flip(0), false, "(fhead[0] & 0xffff) == ('V' | 'R' << 8)"},
      {"magic R", flip(1), false, "(fhead[0] & 0xffff) == ('V' | 'R' << 8)"},
      {"one block more", word(0, 'V' | 'R' << 8 | (count + 1) << 16), false,
       "offset + 16 <= fhead[2]"},
      {"one block less", word(0, 'V' | 'R' << 8 | (count - 1) << 16), false, "offset == fhead[2]"},
      {"no blocks, larger total", word(0, 'V' | 'R' << 8), false, "offset == fhead[2]"},
      {"origin size", flip(4), false, "origin.size() == fhead[1]"},
      {"origin size 4 GB", word(4, 0xFFFFFFFFu), false, "origin.size() == fhead[1]"},
      {"total size beyond input", word(8, static_cast<uint32_t>(good.size() + 1)), false,
       total_size},
      {"total size below 16", word(8, 15), false, total_size},
      {"total size one less", word(8, static_cast<uint32_t>(good.size() - 1)), false, file_crc},
      {"file crc", flip(12), false, file_crc},
      {"chead[0]", flip(b0), false, file_crc},
      {"chead[1]", flip(b0 + 4), false, file_crc},
      {"checkpoint word", flip(b1 + 8), false, file_crc},
      {"checkpoint crc", flip(b1 + 12), false, file_crc},
      {"literal index", flip(b0 + 200), false, file_crc},
      {"distance index", flip(b0 + 700), false, file_crc},
      {"budget field", flip(b0 + 719), false, file_crc},
      {"payload", flip(b1 + 800), false, file_crc},
      {"last byte", flip(good.size() - 1), false, file_crc},
      {"literal index, crc repaired", flip(b0 + 200), true, header_crc},
      {"header crc byte, crc repaired", flip(b1 + 735), true, header_crc},
      {"payload, crc repaired", flip(b1 + 800), true, payload_crc},
      {"chead[0] grown, crc repaired", word(b0, word_at(good, b0) + 8), true, payload_crc},
      {"chead[0] huge, crc repaired", word(last, 0xFFFFFF00u), true,
       "offset + chead[0] + 737 <= fhead[2]"},
      {"first checkpoint crc", flip(b0 + 12), true,
       "ocrc[0].second == CRC::Calculate(origin.data(), ocrc[0].first, CRC::CRC_32_MPEG2())"},
      {"later checkpoint crc", flip(b1 + 12), true, "ocrc[i].second == crc32"},
      {"later checkpoint end", word(b1 + 8, b1_end - 1), true, "ocrc[i].second == crc32"},
      {"checkpoint end going back", word(b1 + 8, word_at(good, b0 + 8) - 1), true,
       "end offsets never decrease"},
      {"checkpoint end beyond the data", word(last + 8, 0x10000000u), true,
       "end offset <= origin.size()"},
      {"truncated to 0", truncate(0), false, "istr.size() >= 16"},
      {"truncated to 15", truncate(15), false, "istr.size() >= 16"},
      {"truncated to 16", truncate(16), false, total_size},
      {"truncated in block 0 header", truncate(b0 + 100), false, total_size},
      {"truncated in a payload", truncate(b1 + 900), false, total_size},
      {"truncated by one byte", truncate(good.size() - 1), false, total_size},
      // With two damaged blocks the first in block order is reported.
      {"payload of block 0 and last chead[0] huge, crc repaired",
       [&](std::string& f) {
         f[b0 + 800] ^= 0x01;
         vrel_test::set_word(f, last, 0xFFFFFF00u);
       },
       true, payload_crc},
      {"header crc of block 1 and payload of block 0, crc repaired",
       [&](std::string& f) {
         f[b1 + 735] ^= 0x01;
         f[b0 + 800] ^= 0x01;
       },
       true, payload_crc},
      {"payload of block 1 and header crc of block 0, crc repaired",
       [&](std::string& f) {
         f[b1 + 800] ^= 0x01;
         f[b0 + 735] ^= 0x01;
       },
       true, header_crc},
      {"a block past the total size",
       [&](std::string& f) {
         vrel_test::set_word(f, 0, 'V' | 'R' << 8 | (count + 1) << 16);
         f.append(20, '\0');
         vrel_test::set_word(f, 8, static_cast<uint32_t>(f.size()));
       },
       true, "offset + chead[0] + 737 <= fhead[2]"},
  };
  for (const Case& c : cases) {
    std::string file = good;
    c.damage(file);
    if (c.refresh_crc) vrel_test::refresh_file_crc(file);
    SCOPED_TRACE(c.name);
    std::ostringstream out;
    EXPECT_CHECK_FAILS(vrel::VrelDecode(out, file), c.condition);
    EXPECT_TRUE(out.str().empty());
    std::ostringstream streamed;
    EXPECT_CHECK_FAILS(vrel::VrelDecodeStreaming(streamed, file), c.condition);
  }

  // Every byte of the file header, one at a time.
  for (size_t at = 0; at < 16; ++at) {
    std::string file = good;
    file[at] ^= 0x01;
    const uint32_t new_count = word_at(file, 0) >> 16;
    const uint32_t new_total = word_at(file, 8);
    const char* expected =
        at < 2    ? "(fhead[0] & 0xffff) == ('V' | 'R' << 8)"
        : at < 4  ? (new_count > count ? "offset + 16 <= fhead[2]" : "offset == fhead[2]")
        : at < 8  ? "origin.size() == fhead[1]"
        : at < 12 ? (new_total > file.size() || new_total < 16 ? total_size : file_crc)
                  : file_crc;
    SCOPED_TRACE(at);
    std::ostringstream out;
    EXPECT_CHECK_FAILS(vrel::VrelDecode(out, file), expected);
    EXPECT_TRUE(out.str().empty());
    std::ostringstream streamed;
    EXPECT_CHECK_FAILS(vrel::VrelDecodeStreaming(streamed, file), expected);
  }

  // Bytes after the total size are not looked at.
  const Decoded appended = decode(good + "trailing bytes");
  EXPECT_TRUE(appended.tokens == tokens);
  EXPECT_TRUE(appended.report == e.report);
}

// The golden file: "abcabcabc" coded as one block, checked byte for byte
// against the fixture, with the layout facts that make it up.
// The streaming decoder holds back what VrelDecode shows later: the
// decompressor's diagnostic (printed only once every block has decoded) and
// a decompressor failure (raised only after every block's own checks).
TEST(ContainerDecoder, StreamingDecoderKeepsTheOrderOfWhatIsShown) {
  // A match at the start reaches before the data: the diagnostic. Several
  // blocks follow it.
  std::string tokens("\x61\x00\x03\x01\x03\x00", 6);  // 'a', then a match at distance 3
  tokens += vrel_test::lz77_tokens(vrel_test::generated_data(400000, 5));
  std::ostringstream encoder_console;  // the encoder shows the diagnostic too
  std::streambuf* const console = std::cout.rdbuf(encoder_console.rdbuf());
  const Encoded e = encode(tokens, vrel::OPT_NORMAL, lengths({4096, 4096}));
  std::cout.rdbuf(console);
  ASSERT_GE(e.report.size(), 3u);
  const size_t last = e.report.back()["address"];

  struct Shown {
    std::string console;
    std::string condition;  // empty when accepted
    std::string tokens;
  };
  const auto run = [](auto&& decoder, const std::string& file) {
    Shown shown;
    std::ostringstream console;
    std::streambuf* const previous = std::cout.rdbuf(console.rdbuf());
    std::ostringstream out;
    try {
      decoder(out, file);
    } catch (const vrel::CheckFailure& failure) {
      shown.condition = failure.condition();
    }
    std::cout.rdbuf(previous);
    shown.console = console.str();
    shown.tokens = out.str();
    return shown;
  };
  const auto whole = [](std::ostream& out, std::string_view f) { vrel::VrelDecode(out, f); };
  const auto streaming = [](std::ostream& out, std::string_view f) {
    vrel::VrelDecodeStreaming(out, f);
  };

  const Shown accepted = run(whole, e.file);
  EXPECT_EQ(accepted.condition, "");
  EXPECT_NE(accepted.console.find("Use uninit data in offset "), std::string::npos);
  const Shown accepted_streaming = run(streaming, e.file);
  EXPECT_EQ(accepted_streaming.console, accepted.console);
  EXPECT_TRUE(accepted_streaming.tokens == accepted.tokens);

  // The last block's payload CRC fails: no diagnostic at all.
  std::string damaged = e.file;
  damaged[last + 740] ^= 0x01;
  vrel_test::refresh_file_crc(damaged);
  const Shown rejected = run(whole, damaged);
  EXPECT_EQ(rejected.condition,
            "chead[1] == CRC::Calculate(istr.data()+736, chead[0]+1, CRC::CRC_32_MPEG2())");
  EXPECT_EQ(rejected.console, "");
  const Shown rejected_streaming = run(streaming, damaged);
  EXPECT_EQ(rejected_streaming.condition, rejected.condition);
  EXPECT_EQ(rejected_streaming.console, "");
}

TEST(Container, GoldenFile) {
  const std::string tokens =
      vrel_test::Tokens().literal('a').literal('b').literal('c').match(6, 3).end_marker().bytes();
  EXPECT_EQ(tokens, vrel_test::lz77_tokens("abcabcabc"));
  const Encoded e = encode(tokens);
  ASSERT_EQ(e.file.size(), 16u + 744u);
  EXPECT_EQ(e.file.substr(0, 16), std::string("VR\x01\0\x09\0\0\0\xF8\x02\0\0", 12) +
                                      e.file.substr(12, 4));  // 1 block, origin 9, total 760
  EXPECT_EQ(word_at(e.file, 16), 7u);
  EXPECT_EQ(word_at(e.file, 16 + 8), 0u);  // checkpoint end 8
  EXPECT_EQ(word_at(e.file, 16 + 12), vrel_test::reference_crc32_mpeg2("abcabcab"));

  const std::string dir = VREL_FIXTURES_DIR;
  if (std::getenv("VREL_UPDATE_FIXTURES")) {  // rewrites the fixtures from this build
    std::ofstream(dir + "/vrel_abcabcabc.vrelz", std::ios::binary) << e.file;
    std::ofstream(dir + "/vrel_abcabcabc.json") << e.report.dump(4) << '\n';
  }
  std::ifstream bin(dir + "/vrel_abcabcabc.vrelz", std::ios::binary);
  std::ifstream json(dir + "/vrel_abcabcabc.json");
  ASSERT_TRUE(bin && json) << "fixtures missing in " << dir;
  const std::string expected((std::istreambuf_iterator<char>(bin)),
                             std::istreambuf_iterator<char>());
  EXPECT_TRUE(e.file == expected) << "container bytes differ from the fixture";
  EXPECT_EQ(e.report, nlohmann::json::parse(json));
  const Decoded d = decode(expected);
  EXPECT_EQ(d.tokens, tokens);
  EXPECT_EQ(d.report, e.report);
}

}  // namespace

namespace {

// Everything a container call shows: its output, report, console and failure.
struct Call {
  std::string out;
  std::string report;
  std::string console;
  std::string failure;
};

template <class F>
Call watch_call(const F& f) {
  Call call;
  std::ostringstream console;
  std::streambuf* const previous = std::cout.rdbuf(console.rdbuf());
  std::ostringstream out;
  try {
    call.report = f(out).dump();
  } catch (const vrel::CheckFailure& failure) {
    call.failure = failure.what();
  }
  std::cout.rdbuf(previous);
  call.out = out.str();
  call.console = console.str();
  return call;
}

void expect_same_call(const Call& a, const Call& b) {
  EXPECT_TRUE(a.out == b.out);
  EXPECT_EQ(a.report, b.report);
  EXPECT_EQ(a.console, b.console);
  EXPECT_EQ(a.failure, b.failure);
}

}  // namespace

// In-process, so that thread checkers see it: the encoder (blocks coded in
// batches beside the CRC pass, the parallel split and search) and the
// streaming decoder (payloads decoded in batches) give what one thread gives,
// the decoder's first failure included when several blocks are damaged.
TEST(Container, SameOnEveryThreadCount) {
  std::string tokens("\x61\x00\x03\x01\x03\x00", 6);  // reaches before the data: the diagnostic
  tokens += vrel_test::lz77_tokens(vrel_test::generated_data(1500000, 7));
  std::vector<vrel::SplitLength> split;
  for (uint32_t i = 0; i < 40; ++i) split.emplace_back(4096 * (1 + i % 3));
  const auto run_all = [&] {
    std::vector<Call> calls;
    calls.push_back(watch_call(
        [&](std::ostream& out) { return vrel::VrelEncode(out, tokens, vrel::OPT_NORMAL, {}); }));
    calls.push_back(watch_call(
        [&](std::ostream& out) { return vrel::VrelEncode(out, tokens, vrel::OPT_NORMAL, split); }));
    calls.push_back(watch_call([&](std::ostream& out) {
      return vrel::VrelEncode(out, tokens.substr(0, 400000), vrel::OPT_BEST, split);
    }));
    std::string file = calls[1].out;
    calls.push_back(
        watch_call([&](std::ostream& out) { return vrel::VrelDecodeStreaming(out, file); }));
    // Payload CRCs of blocks 9 and 3 (in that order of damage) fail.
    // Blocks follow the 16-byte file header; each is chead[0] + 737 bytes long.
    std::vector<size_t> offsets;
    for (size_t at = 16; at < file.size();) {
      offsets.push_back(at);
      uint32_t chead0 = 0;
      for (int k = 3; k >= 0; --k) chead0 = chead0 << 8 | static_cast<unsigned char>(file[at + k]);
      at += size_t{chead0} + 737;
    }
    EXPECT_GT(offsets.size(), 10u);
    file[offsets[9] + 740] ^= 0x01;
    file[offsets[3] + 100] ^= 0x01;
    vrel_test::refresh_file_crc(file);
    calls.push_back(
        watch_call([&](std::ostream& out) { return vrel::VrelDecodeStreaming(out, file); }));
    return calls;
  };
  vrel::set_parallel_work_minimum(0);  // small inputs on several threads too
  vrel::set_thread_count(1);
  const std::vector<Call> one = run_all();
  EXPECT_NE(one[0].console.find("Use uninit data in offset "), std::string::npos);
  EXPECT_NE(one.back().failure.find("CRC_8"), std::string::npos) << one.back().failure;
  for (unsigned threads : {2u, 3u, 16u}) {
    SCOPED_TRACE(threads);
    vrel::set_thread_count(threads);
    const std::vector<Call> many = run_all();
    ASSERT_EQ(many.size(), one.size());
    for (size_t i = 0; i < one.size(); ++i) {
      SCOPED_TRACE(i);
      expect_same_call(many[i], one[i]);
    }
  }
  vrel::set_thread_count(1);
  vrel::set_parallel_work_minimum(vrel::kParallelWorkMinimum);
}

// The encoder given the uncompressed data (a compressing run's input) takes
// the checkpoint CRCs from them only where the tokens restore to them: the
// container, report, console and failure are those of the restore in order
// for data that match, data one byte off, longer or shorter, tokens that
// reach before the data (the diagnostic) or fail; the data are released
// once by every call that gets as far as the blocks (a bad distance fails
// in the split before).
TEST(Container, KnownOriginGivesWhatTheRestoreGives) {
  const std::string data = vrel_test::generated_data(1500000, 12);
  const std::string tokens = vrel_test::lz77_tokens(data);
  std::string changed = data;
  changed[700000] ^= 0x20;
  std::string early("\x61\x00\x03\x01\x03\x00", 6);  // reads the filler before the data
  early += tokens;
  std::string bad_distance = tokens;
  bad_distance.replace(bad_distance.size() - 8, 4, std::string("\x00\x01\x00\x00", 4));
  bad_distance += std::string("\x00\x01\x00\x10", 4);
  // A block restoring to more bytes than one task takes the CRC of.
  const std::string long_data = vrel_test::generated_data(500000, 13) + std::string(9000000, '\0') +
                                vrel_test::generated_data(500000, 14);
  const std::string long_tokens = vrel_test::lz77_tokens(long_data);
  std::vector<vrel::SplitLength> split;
  for (uint32_t i = 0; i < 40; ++i) split.emplace_back(4096 * (1 + i % 3));
  const struct {
    const char* name;
    const std::string* tokens;
    std::string origin;
    int released;
  } cases[] = {
      {"the data", &tokens, data, 1},
      {"a block of 9 MB", &long_tokens, long_data, 1},
      {"one byte off", &tokens, changed, 1},
      {"a byte longer", &tokens, data + "x", 1},
      {"a byte shorter", &tokens, data.substr(0, data.size() - 1), 1},
      {"reaching before the data", &early, vrel::decompress_to_string(early, vrel::kMaxOffset), 1},
      {"a bad distance", &bad_distance, data, 0},
  };
  vrel::set_parallel_work_minimum(0);
  for (const auto& c : cases) {
    for (const auto* lengths : {&split, static_cast<std::vector<vrel::SplitLength>*>(nullptr)}) {
      SCOPED_TRACE(std::string(c.name) + (lengths ? ", split" : ""));
      const std::span<const vrel::SplitLength> entries =
          lengths ? std::span<const vrel::SplitLength>(*lengths)
                  : std::span<const vrel::SplitLength>();
      vrel::set_thread_count(1);
      const Call restored = watch_call([&](std::ostream& out) {
        return vrel::VrelEncode(out, *c.tokens, vrel::OPT_NORMAL, entries);
      });
      for (unsigned threads : {1u, 3u}) {
        vrel::set_thread_count(threads);
        int released = 0;
        const vrel::KnownOrigin origin{c.origin, [&released] { ++released; }};
        const Call known = watch_call([&](std::ostream& out) {
          vrel::ReportArray report;
          vrel::VrelEncode(out, *c.tokens, vrel::OPT_NORMAL, entries, report, &origin);
          return std::move(report.report());
        });
        expect_same_call(known, restored);
        EXPECT_EQ(released, c.released);
      }
    }
  }
  vrel::set_thread_count(1);
  vrel::set_parallel_work_minimum(vrel::kParallelWorkMinimum);
}

// A stream that cannot seek back, as a pipe: the encoder holds the blocks
// until the header is complete.
class AppendOnly : public std::streambuf {
 public:
  std::string bytes;

 protected:
  int_type overflow(int_type ch) override {
    if (!traits_type::eq_int_type(ch, traits_type::eof())) bytes += traits_type::to_char_type(ch);
    return traits_type::not_eof(ch);
  }
  std::streamsize xsputn(const char* data, std::streamsize size) override {
    bytes.append(data, static_cast<size_t>(size));
    return size;
  }
};

// A large container goes out as its blocks are coded and gets its written
// size and file CRC once they are all out, at the place the stream stood at
// when the call began; the stream is left at its end. Its bytes and report
// are those of the container held whole for a stream that cannot seek, on
// one thread and on several, with the data known or restored.
TEST(Container, WrittenAsCodedOrHeldTheSame) {
  std::string data(1200000, '\0');
  uint32_t state = 11;
  for (char& c : data) c = static_cast<char>((state = state * 1103515245u + 12345u) >> 24);
  data += vrel_test::generated_data(600000, 15);
  const std::string tokens = vrel_test::lz77_tokens(data);
  const std::vector<vrel::SplitLength> split = lengths({4096, 12288, 65536, 4096});
  AppendOnly held_buffer;
  std::ostream held(&held_buffer);
  const nlohmann::json report = vrel::VrelEncode(held, tokens, vrel::OPT_NORMAL, split);
  ASSERT_GT(held_buffer.bytes.size(), size_t{1} << 20);
  ASSERT_GE(report.size(), 5u);
  expect_valid_container({held_buffer.bytes, report}, tokens);
  vrel::set_parallel_work_minimum(0);
  for (unsigned threads : {1u, 3u}) {
    for (const bool knows_data : {false, true}) {
      SCOPED_TRACE(std::to_string(threads) + (knows_data ? " threads, known data" : " threads"));
      vrel::set_thread_count(threads);
      std::ostringstream out;
      out << "before";
      const vrel::KnownOrigin origin{data, nullptr};
      vrel::ReportArray streamed_report;
      vrel::VrelEncode(out, tokens, vrel::OPT_NORMAL, split, streamed_report,
                       knows_data ? &origin : nullptr);
      out << "after";
      EXPECT_TRUE(out.str() == "before" + held_buffer.bytes + "after");
      EXPECT_EQ(streamed_report.report(), report);
    }
  }
  vrel::set_thread_count(1);
  vrel::set_parallel_work_minimum(vrel::kParallelWorkMinimum);
}

// A small run starts no thread, whatever the thread count: every mode's work
// on a small input stays on the calling thread.
TEST(Container, SmallRunsStartNoThread) {
  if (vrel::pool_started()) GTEST_SKIP() << "an earlier test in this process started the pool";
  vrel::set_thread_count(16);
  const std::string data = vrel_test::generated_data(300000, 8);
  std::ostringstream tokens_out;
  vrel::compress(tokens_out, data, vrel::kMaxLength, vrel::kMaxOffset);
  const std::string tokens = tokens_out.str();
  const std::vector<vrel::SplitLength> split = lengths({4096, 4096, 8192});
  for (vrel::OPT_t opt : {vrel::OPT_NORMAL, vrel::OPT_BEST}) {
    std::ostringstream file;
    std::ostringstream console;
    std::streambuf* const previous = std::cout.rdbuf(console.rdbuf());
    vrel::VrelEncode(file, tokens, opt, split);
    std::ostringstream decoded;
    vrel::VrelDecodeStreaming(decoded, file.str());
    vrel::decompress(decoded, tokens, vrel::kMaxOffset);
    std::cout.rdbuf(previous);
  }
  // Nor does decoding a container of one block, however large: there is
  // nothing to decode beside it.
  vrel::set_thread_count(1);
  std::string bytes(1500000, '\0');
  uint32_t state = 7;
  for (char& c : bytes) c = static_cast<char>((state = state * 1103515245u + 12345u) >> 24);
  std::ostringstream random_tokens;
  vrel::compress(random_tokens, bytes, vrel::kMaxLength, vrel::kMaxOffset);
  std::ostringstream one_block;
  vrel::VrelEncode(one_block, random_tokens.str(), vrel::OPT_NORMAL, {});
  ASSERT_GT(one_block.str().size(), vrel::kParallelWorkMinimum);
  vrel::set_thread_count(16);
  std::ostringstream decoded;
  vrel::VrelDecodeStreaming(decoded, one_block.str());
  EXPECT_TRUE(decoded.str() == random_tokens.str());
  EXPECT_FALSE(vrel::pool_started());
  vrel::set_thread_count(1);
}
