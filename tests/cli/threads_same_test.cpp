// Every thread count gives the same run: the same files (names and bytes),
// standard output, standard error and exit status as VREL_THREADS=1, in
// every mode, on inputs made to break parallel work apart (zeros and runs
// across segment boundaries, a period of 259, {a, b} text, random bytes,
// inputs shorter than a segment, the empty input), on the corpus, and on
// containers with several damaged blocks, where the first failure must be
// the one the single-threaded run reports.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_harness.h"

namespace {

using vrel_test::CliResult;
using vrel_test::random_bytes;
using vrel_test::ScratchDir;

const unsigned kThreadCounts[] = {2, 3, 16};

// Everything a run shows: its console, status and every file it left.
struct Outcome {
  CliResult result;
  std::map<std::string, std::string> files;
};

Outcome run_with_threads(unsigned threads, const std::map<std::string, std::string>& inputs,
                         const std::vector<std::string>& args) {
  ::setenv("VREL_THREADS", std::to_string(threads).c_str(), 1);
  ScratchDir dir;
  for (const auto& [name, content] : inputs) dir.write(name, content);
  Outcome outcome;
  outcome.result = dir.run(args);
  ::unsetenv("VREL_THREADS");
  for (const std::string& name : dir.entries()) outcome.files[name] = dir.read(name);
  return outcome;
}

void expect_same_for_every_thread_count(const std::map<std::string, std::string>& inputs,
                                        const std::vector<std::string>& args) {
  const Outcome one = run_with_threads(1, inputs, args);
  for (unsigned threads : kThreadCounts) {
    SCOPED_TRACE("VREL_THREADS=" + std::to_string(threads));
    const Outcome many = run_with_threads(threads, inputs, args);
    EXPECT_EQ(many.result.status, one.result.status);
    EXPECT_EQ(many.result.out, one.result.out);
    EXPECT_EQ(many.result.err, one.result.err);
    ASSERT_EQ(many.files.size(), one.files.size());
    for (const auto& [name, content] : one.files) {
      ASSERT_TRUE(many.files.contains(name)) << name;
      EXPECT_TRUE(many.files.at(name) == content) << name << " differs";
    }
  }
}

std::string random_text(size_t size, const std::string& alphabet, uint32_t seed) {
  std::mt19937 rng(seed);
  std::string s(size, '\0');
  for (char& c : s) c = alphabet[rng() % alphabet.size()];
  return s;
}

std::string repeated(const std::string& unit, size_t size) {
  std::string s;
  while (s.size() < size) s += unit;
  s.resize(size);
  return s;
}

// Long enough for the parallel parse (segments of 512 KiB): zeros over the
// first boundary, runs that end on either side of later ones, a period of
// 259 and a block repeated with a shift (258-byte matches over boundaries).
std::string mixed_input() {
  const std::string block = random_bytes(5000, 3);
  return random_text(500000, "ab", 1) + std::string(100000, '\0') + random_bytes(200000, 2) +
         repeated(random_bytes(259, 4), 300000) + block + repeated(block, 250000) +
         std::string(48000, 'r') + random_text(10000, "xyz", 5);
}

// A split file that cuts the stream into many small blocks.
std::string many_blocks_split(size_t blocks) {
  std::string s = "[";
  for (size_t i = 0; i < blocks; ++i) s += (i ? ", " : "") + std::to_string(4096 * (1 + i % 3));
  return s + "]";
}

struct Mode {
  std::string name;
  std::vector<std::string> args;
};

TEST(SameForEveryThreadCount, GeneratedInputsInEveryMode) {
  const std::map<std::string, std::string> inputs = {
      {"mixed", mixed_input()},
      {"zeros", std::string(1200000, '\0')},
      {"period", repeated(random_bytes(259, 6), 1100000)},
      {"ab", random_text(1100000, "ab", 7)},
      {"random", random_bytes(1100000, 8)},
      {"short", "abcabcabcabcd"},
      {"empty", ""},
      {"split.json", many_blocks_split(80)},
  };
  for (const std::string name : {"mixed", "zeros", "period", "ab", "random", "short", "empty"}) {
    for (const Mode& mode : {Mode{"-c", {"-c", name}}, Mode{"-z -c", {"-z", "-c", name}},
                             Mode{"-s", {"-s", "split.json", "-c", name}}}) {
      SCOPED_TRACE(name + " " + mode.name);
      expect_same_for_every_thread_count(inputs, mode.args);
    }
  }
  // The most-effort search, on a stream of tokens long enough for the threads
  // (work below 1 MiB stays on one thread).
  const std::map<std::string, std::string> small = {
      {"m", mixed_input().substr(0, 400000) + random_bytes(600000, 9)}};
  SCOPED_TRACE("-9");
  expect_same_for_every_thread_count(small, {"-9", "m"});
}

std::optional<std::string> corpus_file(const std::string& name) {
  std::ifstream in(std::filesystem::path(VREL_CORPUS_DIR) / name, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(SameForEveryThreadCount, CorpusFiles) {
  std::string all;
  for (const std::string name :
       {"alice29.txt", "html", "urls.10K", "kppkn.gtb", "paper-100k.pdf", "fireworks.jpeg"}) {
    const auto content = corpus_file(name);
    if (!content) GTEST_SKIP() << "sample corpus not found at " << VREL_CORPUS_DIR;
    all += *content;
    SCOPED_TRACE(name);
    expect_same_for_every_thread_count({{name, *content}}, {"-c", name});
  }
  SCOPED_TRACE("all corpus files");
  expect_same_for_every_thread_count({{"all", all}}, {"-c", "all"});
  expect_same_for_every_thread_count({{"all", all}}, {"-9", "all"});
}

// CRC-32/MPEG-2: polynomial 0x04C11DB7, initial value 0xFFFFFFFF, not
// reflected, no final XOR.
uint32_t crc32_mpeg2(const std::string& bytes, size_t from, size_t to) {
  uint32_t crc = 0xFFFFFFFF;
  for (size_t i = from; i < to; ++i) {
    crc ^= static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << 24;
    for (int k = 0; k < 8; ++k) crc = crc & 0x80000000u ? crc << 1 ^ 0x04C11DB7u : crc << 1;
  }
  return crc;
}

uint32_t load32(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (int k = 3; k >= 0; --k) v = v << 8 | static_cast<unsigned char>(s[at + k]);
  return v;
}

void store32(std::string& s, size_t at, uint32_t v) {
  for (int k = 0; k < 4; ++k) s[at + k] = static_cast<char>(v >> (8 * k));
}

// Offsets of the blocks of a container.
std::vector<size_t> block_offsets(const std::string& container) {
  std::vector<size_t> offsets;
  const uint32_t count = load32(container, 0) >> 16;
  size_t offset = 16;
  for (uint32_t i = 0; i < count; ++i) {
    offsets.push_back(offset);
    offset += load32(container, offset) + 737;
  }
  return offsets;
}

// Damage to a block: a flipped byte, and with kRecoded (the whole payload) or
// kLateRecoded (its last bytes) the payload CRC made right again, so that the
// payload decoder itself meets the damage, at once or after most of the
// block. The file CRC is always made right, so every damage reaches the
// blocks.
enum DamageKind { kPayloadCrc, kRecoded, kLateRecoded, kHeaderCrc, kCheckpointCrc };
struct BlockDamage {
  size_t block;
  DamageKind kind;
};
struct Damage {
  std::string name;
  std::vector<BlockDamage> blocks;
};

std::string damaged_container(const std::string& container, const std::vector<size_t>& offsets,
                              const std::vector<BlockDamage>& damage) {
  std::string s = container;
  for (const BlockDamage& d : damage) {
    const size_t block = offsets[d.block];
    const size_t payload_end = block + 736 + load32(s, block) + 1;
    switch (d.kind) {
      case kPayloadCrc:
        s[block + 736 + 40] ^= 0x10;
        break;
      case kRecoded:
        for (size_t i = block + 736; i < payload_end; ++i) s[i] = static_cast<char>(0xFF);
        store32(s, block + 4, crc32_mpeg2(s, block + 736, payload_end));
        break;
      case kLateRecoded:
        for (size_t i = payload_end - 64; i < payload_end; ++i) s[i] = static_cast<char>(0xFF);
        store32(s, block + 4, crc32_mpeg2(s, block + 736, payload_end));
        break;
      case kHeaderCrc:
        s[block + 100] ^= 0x10;
        break;
      case kCheckpointCrc:
        s[block + 12] ^= 0x10;
        break;
    }
  }
  store32(s, 12, crc32_mpeg2(s, 16, s.size()));
  return s;
}

TEST(SameForEveryThreadCount, FirstFailureOfSeveralDamagedBlocks) {
  ScratchDir dir;
  // A container above 1 MiB: smaller ones are decoded on one thread.
  dir.write("m", mixed_input() + random_bytes(900000, 10));
  dir.write("split.json", many_blocks_split(80));
  ::setenv("VREL_THREADS", "1", 1);
  ASSERT_EQ(dir.run({"-s", "split.json", "-c", "m"}).status, 0);
  ::unsetenv("VREL_THREADS");
  const std::string container = dir.read("m.vrelz");
  ASSERT_GT(container.size(), size_t{1} << 20);
  const std::vector<size_t> offsets = block_offsets(container);
  ASSERT_GT(offsets.size(), 40u);

  // Each pair of damages fails with different messages, so a run that
  // reported a later block's failure would show.
  std::vector<Damage> damages = {
      {"payload CRC of 3, header of 6", {{3, kPayloadCrc}, {6, kHeaderCrc}}},
      {"header of 3, payload CRC of 6", {{3, kHeaderCrc}, {6, kPayloadCrc}}},
      {"recoded payload of 5, payload CRC of 8", {{5, kRecoded}, {8, kPayloadCrc}}},
      {"payload CRC of 20, recoded payload of 37", {{20, kPayloadCrc}, {37, kRecoded}}},
      {"checkpoint of 1, header of 30", {{1, kCheckpointCrc}, {30, kHeaderCrc}}},
      {"checkpoints of 0 and 4", {{0, kCheckpointCrc}, {4, kCheckpointCrc}}},
      {"checkpoints of 4 and 2", {{4, kCheckpointCrc}, {2, kCheckpointCrc}}},
  };
  Damage every{"every block, alternately", {}};
  for (size_t b = 0; b < offsets.size(); ++b) {
    every.blocks.push_back({b, b % 2 ? kHeaderCrc : kRecoded});
  }
  damages.push_back(every);
  std::set<std::string> messages;
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.name);
    const std::string damaged = damaged_container(container, offsets, damage.blocks);
    for (const Mode& mode :
         {Mode{"-d", {"-d", "m.vrelz"}}, Mode{"-f -d", {"-f", "-d", "m.vrelz"}}}) {
      SCOPED_TRACE(mode.name);
      const std::map<std::string, std::string> inputs = {{"m.vrelz", damaged}};
      expect_same_for_every_thread_count(inputs, mode.args);
      const Outcome one = run_with_threads(1, inputs, mode.args);
      EXPECT_EQ(one.result.status, 1) << one.result.err;
      messages.insert(one.result.err);
    }
  }
  // The damages reach different checks (payload CRC, header CRC, the
  // payload decoder, the first and a later checkpoint).
  EXPECT_GE(messages.size(), 5u);
  // The undamaged container decodes alike too, whole and stage by stage.
  for (const Mode& mode : {Mode{"-d", {"-d", "m.vrelz"}}, Mode{"-f -d", {"-f", "-d", "m.vrelz"}}}) {
    SCOPED_TRACE(mode.name);
    expect_same_for_every_thread_count({{"m.vrelz", container}}, mode.args);
  }
  expect_same_for_every_thread_count({{"m.lz77", dir.read("m.lz77")}}, {"-z", "-d", "m.lz77"});
}

// Blocks of the default size are decoded and restored piece by piece while
// their payloads are decoded: a block whose payload fails only near its end
// still fails the run as on one thread, whatever of it was restored before.
TEST(SameForEveryThreadCount, BlocksThatFailLateInTheirPayload) {
  ScratchDir dir;
  // More symbols than one block of the default size holds.
  dir.write("m", mixed_input() + random_bytes(2000000, 10));
  ::setenv("VREL_THREADS", "1", 1);
  ASSERT_EQ(dir.run({"-c", "m"}).status, 0);
  ::unsetenv("VREL_THREADS");
  const std::string container = dir.read("m.vrelz");
  ASSERT_GT(container.size(), size_t{1} << 20);
  const std::vector<size_t> offsets = block_offsets(container);
  ASSERT_GE(offsets.size(), 2u);
  const size_t last = offsets.size() - 1;
  const std::vector<Damage> damages = {
      {"no damage", {}},
      {"end of the first payload", {{0, kLateRecoded}}},
      {"end of the last payload", {{last, kLateRecoded}}},
      {"end of the first payload, header of the last", {{0, kLateRecoded}, {last, kHeaderCrc}}},
      {"checkpoint of the first, end of the last payload",
       {{0, kCheckpointCrc}, {last, kLateRecoded}}},
  };
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.name);
    const std::map<std::string, std::string> inputs = {
        {"m.vrelz", damaged_container(container, offsets, damage.blocks)}};
    for (const Mode& mode :
         {Mode{"-d", {"-d", "m.vrelz"}}, Mode{"-f -d", {"-f", "-d", "m.vrelz"}}}) {
      SCOPED_TRACE(mode.name);
      expect_same_for_every_thread_count(inputs, mode.args);
      EXPECT_EQ(run_with_threads(1, inputs, mode.args).result.status,
                damage.blocks.empty() ? 0 : 1);
    }
  }
}

}  // namespace
