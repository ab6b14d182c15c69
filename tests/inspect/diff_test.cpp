// vrel-inspect diff: one planted change per region of a container, named by
// its cause on the first line; token files and reports; exit statuses as cmp.
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "inspect/inspect_fixtures.h"

namespace inspect_test {
namespace {

const std::string& data() {
  static const std::string d = sample_data(120000, 11);
  return d;
}
const std::string& good() {
  static const std::string file = container_of(tokens_of(data()), 4096);
  return file;
}

std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

TEST(InspectDiff, PlantedChangeInEachRegionIsNamedFirst) {
  const size_t b1 = block_offset(good(), 1);
  struct Case {
    const char* name;
    std::function<void(std::string&)> plant;
    std::string first;  // the first line starts with this
  };
  const std::vector<Case> cases = {
      {"origin size field", [](std::string& f) { set_word(f, 4, word(f, 4) + 3); },
       "file header origin size: 120000 vs 120003"},
      {"file CRC field", [](std::string& f) { set_word(f, 12, word(f, 12) ^ 0x100); },
       "file header file CRC: "},
      {"checkpoint CRC word",
       [&](std::string& f) {
         set_word(f, b1 + 12, word(f, b1 + 12) ^ 1);
         refresh_file(f);
       },
       "block 1 header checkpoint CRC: "},
      {"payload CRC word",
       [&](std::string& f) {
         set_word(f, b1 + 4, word(f, b1 + 4) ^ 1);
         refresh_file(f);
       },
       "block 1 header payload CRC: "},
      {"CRC-8 byte",
       [&](std::string& f) {
         f[b1 + 735] ^= 1;
         refresh_file(f);
       },
       "block 1 header CRC-8: "},
      {"a literal/length table1 entry (codes now differ)",
       [&](std::string& f) {
         // Swap two 9-bit symbol fields of table1 by swapping whole bytes
         // 9 bytes apart (8 fields each): the codes move to other symbols.
         std::swap(f[b1 + 110], f[b1 + 119]);
         refresh_block(f, b1);
       },
       "block 1 code table literal/length: symbol "},
      {"one payload bit",
       [&](std::string& f) {
         f[b1 + 1000] ^= 0x08;
         refresh_block(f, b1);
       },
       "block 1 payload, bit "},
      {"budget field (the same payload bits, decoded further or not)",
       [&](std::string& f) {
         f[b1 + 719] ^= 0x08;
         refresh_block(f, b1);
       },
       "block 1 header budget field: 0 vs 8"},
      {"checkpoint word, a top bit that the end offset does not keep",
       [&](std::string& f) {
         f[b1 + 11] ^= static_cast<char>(0x80);
         refresh_file(f);
       },
       "block 1 header checkpoint word: "},
      // Framing fields over the same bytes: the field is the cause, not the
      // blocks it now cuts otherwise.
      {"payload length word one less, the payload bytes the same",
       [&](std::string& f) {
         set_word(f, b1, word(f, b1) - 1);
         refresh_file(f);
       },
       "block 1 header payload length: "},
      {"payload length word reaching past the file",
       [&](std::string& f) {
         set_word(f, b1, 0x7FFFFFFF);
         refresh_file(f);
       },
       "block 1 header payload length: "},
      {"block count field one less, every block's bytes still there",
       [](std::string& f) { set_word(f, 0, word(f, 0) - 0x10000); }, "file header block count: "},
      {"total size field cutting the last block",
       [](std::string& f) { set_word(f, 8, word(f, 8) - 256); }, "file header total size: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string changed = good();
    c.plant(changed);
    ASSERT_NE(changed, good());
    Folder folder;
    folder.put("a.vrelz", good());
    folder.put("b.vrelz", changed);
    const RunResult run = folder.run({"diff", "a.vrelz", "b.vrelz"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(first_line(run.out).rfind(c.first, 0), 0u) << run.out;
  }
  // A magic that no longer says container, compared as containers anyway.
  std::string changed = good();
  changed[0] ^= 1;
  Folder folder;
  folder.put("a.vrelz", good());
  folder.put("b.vrelz", changed);
  const RunResult run = folder.run({"diff", "--kind", "container", "a.vrelz", "b.vrelz"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(first_line(run.out).rfind("file header magic: ", 0), 0u) << run.out;
}

TEST(InspectDiff, PayloadDifferenceNamesTokenOffsetAndStage) {
  // One byte of the data changed: an LZ77-stage difference.
  std::string other = data();
  other[70000] = '#';
  Folder folder;
  folder.put("a.vrelz", good());
  folder.put("b.vrelz", container_of(tokens_of(other), 4096));
  const RunResult run = folder.run({"diff", "a.vrelz", "b.vrelz"});
  EXPECT_EQ(run.status, 1);
  const std::string line = first_line(run.out);
  EXPECT_NE(line.find(" payload, bit "), std::string::npos) << run.out;
  EXPECT_NE(line.find(": token "), std::string::npos);
  // The first differing item is the one that covers the changed byte.
  const size_t at = line.find(" at offset ");
  ASSERT_NE(at, std::string::npos);
  const uint64_t offset = std::stoull(line.substr(at + 11));
  EXPECT_LE(offset, 70000u);
  EXPECT_GT(offset, 70000u - 258);
  EXPECT_NE(run.out.find("an LZ77-stage difference"), std::string::npos);

  // The same tokens cut into other blocks: a Huffman-stage difference.
  folder.put("c.vrelz", container_of(tokens_of(data()), 8192));
  const RunResult split = folder.run({"diff", "a.vrelz", "c.vrelz"});
  EXPECT_EQ(split.status, 1);
  EXPECT_EQ(first_line(split.out).rfind("block 0 payload, bit ", 0), 0u) << split.out;
  EXPECT_NE(split.out.find("end of block vs "), std::string::npos);
  EXPECT_NE(split.out.find("token streams are the same"), std::string::npos);

  // --all lists every differing block; identical files print nothing.
  std::string two = good();
  for (size_t i : {1, 3}) {
    const size_t at = block_offset(two, i);
    two[at + 900] ^= 0x40;
    refresh_block(two, at);
  }
  folder.put("d.vrelz", two);
  const RunResult all = folder.run({"diff", "a.vrelz", "d.vrelz", "--all"});
  EXPECT_NE(all.out.find("\nblock 3 "), std::string::npos) << all.out;
  EXPECT_EQ(all.out.rfind("block 1 ", 0), 0u);
  const RunResult same = folder.run({"diff", "a.vrelz", "a.vrelz"});
  EXPECT_EQ(same.status, 0);
  EXPECT_EQ(same.out, "");
}

TEST(InspectDiff, TokenFilesAndReports) {
  Folder folder;
  folder.put("a.lz77", token_bytes({97, 98, 99, 259, 3, 100, 256, 4096}));
  folder.put("b.lz77", token_bytes({97, 98, 99, 260, 3, 100, 256, 4096}));
  folder.put("c.lz77", token_bytes({97, 98, 99, 259, 3}));
  RunResult run = folder.run({"diff", "a.lz77", "b.lz77"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(first_line(run.out),
            "token 3 offset 3: match length 6 distance 3 vs match length 7 distance 3");
  EXPECT_NE(run.out.find("  both token 2 offset 2: literal 99 'c'"), std::string::npos) << run.out;
  run = folder.run({"diff", "a.lz77", "c.lz77"});
  EXPECT_EQ(first_line(run.out), "token 5 offset 9: literal 100 'd' vs end of stream");

  std::string report;
  container_of(tokens_of(data()), 4096, &report);
  nlohmann::json changed = nlohmann::json::parse(report);
  changed[2]["literal_info"]["table1"][17] = 511;
  changed[2]["block_size"] = 1;
  folder.put("a.json", report);
  folder.put("b.json", changed.dump(4));
  run = folder.run({"diff", "a.json", "b.json"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(first_line(run.out).rfind("[2].literal_info.table1[17]: ", 0), 0u) << run.out;
  EXPECT_NE(run.out.find("  then: [2].block_size: "), std::string::npos);

  // Mixed kinds and unreadable files are trouble, naming the file.
  run = folder.run({"diff", "a.lz77", "a.json"});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("a.lz77"), std::string::npos);
  EXPECT_EQ(folder.run({"diff", "a.lz77", "nothing.lz77"}).status, 2);
}

TEST(InspectCommands, TokensAndCodes) {
  Folder folder;
  folder.put("a.lz77", token_bytes({97, 98, 99, 259, 3, 256, 4096}));
  RunResult run = folder.run({"tokens", "a.lz77", "--from", "4", "--count", "2"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out,
            "token 3 offset 3: match length 6 distance 3\n"
            "token 5 offset 9: end marker\n");
  folder.put("a.vrelz", good());
  run = folder.run({"tokens", "a.vrelz", "--count", "1"});
  EXPECT_EQ(run.out.rfind("token 0 offset 0 block 0: literal ", 0), 0u) << run.out;
  // The first token of block 1 is the 4096th item.
  run = folder.run({"tokens", "a.vrelz", "--from", "0", "--count", "4097"});
  EXPECT_NE(run.out.find(" block 1: "), std::string::npos);

  run = folder.run({"codes", "a.vrelz", "--block", "1"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out.rfind("block 1 literal/length code: ", 0), 0u);
  EXPECT_NE(run.out.find("\ndistance code 23 base 3073 extra 10 length "), std::string::npos)
      << run.out;
  EXPECT_EQ(folder.run({"codes", "a.vrelz", "--block", "999"}).status, 2);
  EXPECT_EQ(folder.run({"codes", "a.vrelz"}).status, 2);

  // A block that decodes but fails a CRC: everything is still listed, the
  // block is named on standard error and the status says so.
  const size_t b1 = block_offset(good(), 1);
  struct Damage {
    const char* name;
    size_t byte;
    bool codes_fail;  // the CRC-8 covers the tables; the payload CRC does not
  };
  for (const Damage& d :
       {Damage{"CRC-8 byte", b1 + 735, true}, Damage{"payload CRC word", b1 + 4, false}}) {
    SCOPED_TRACE(d.name);
    std::string damaged = good();
    damaged[d.byte] ^= 1;
    folder.put("d.vrelz", damaged);
    const RunResult all = folder.run({"tokens", "a.vrelz"});
    run = folder.run({"tokens", "d.vrelz"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, all.out);
    EXPECT_NE(run.err.find("d.vrelz' block 1: "), std::string::npos) << run.err;
    run = folder.run({"codes", "d.vrelz", "--block", "1"});
    EXPECT_EQ(run.out, folder.run({"codes", "a.vrelz", "--block", "1"}).out);
    EXPECT_EQ(run.status, d.codes_fail ? 1 : 0);
    EXPECT_EQ(run.err.find("d.vrelz' block 1: ") != std::string::npos, d.codes_fail) << run.err;
  }
}

}  // namespace
}  // namespace inspect_test
