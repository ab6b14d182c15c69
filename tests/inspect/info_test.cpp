// vrel-inspect info: every check reported, the scan going on past damaged
// blocks wherever the length words allow, and the exit statuses.
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <set>

#include "inspect/inspect_fixtures.h"

namespace inspect_test {
namespace {

using nlohmann::json;

// A container of five blocks of 4096 symbols and a shorter last one.
const std::string& healthy() {
  static const std::string file = container_of(tokens_of(sample_data(120000, 7)), 4096);
  return file;
}

json info_json(const Folder& folder, const std::string& bytes, int& status) {
  folder.put("c.vrelz", bytes);
  const RunResult run = folder.run({"info", "c.vrelz", "--json"});
  status = run.status;
  return json::parse(run.out);
}

std::set<std::string> failed_checks(const json& doc) {
  std::set<std::string> failed;
  for (const auto& c : doc["checks"]) {
    if (c["result"] == "failed")
      failed.insert(c["place"].get<std::string>() + ": " + c["check"].get<std::string>());
  }
  return failed;
}

TEST(InspectInfo, HealthyContainerPassesEveryCheck) {
  Folder folder;
  int status = -1;
  const json doc = info_json(folder, healthy(), status);
  EXPECT_EQ(status, 0);
  ASSERT_GE(doc["blocks"].size(), 4u);
  EXPECT_EQ(doc["header"]["block_count"], doc["blocks"].size());
  EXPECT_EQ(count_if(doc["checks"].begin(), doc["checks"].end(),
                     [](const json& c) { return c["result"] != "ok"; }),
            0);
  EXPECT_EQ(doc["blocks"][0]["offset"], 16);
  EXPECT_EQ(doc["blocks"][1]["symbols"], 4096);
  EXPECT_EQ(doc["decoded_size"], 120000);
  // The text form says the same: one line per block, nothing failed.
  const RunResult text = folder.run({"info", "c.vrelz"});
  EXPECT_EQ(text.status, 0);
  EXPECT_NE(text.out.find("block 1: offset "), std::string::npos);
  EXPECT_NE(text.out.find(" 0 failed, 0 not run"), std::string::npos);
}

struct Damage {
  const char* name;
  std::function<void(std::string&)> plant;
  std::set<std::string> failed;  // checks expected to fail, exactly
  size_t blocks_listed;          // 0: all of them
};

TEST(InspectInfo, DamagedContainersReportEveryBadBlock) {
  const std::string& good = healthy();
  const size_t b1 = block_offset(good, 1);
  const size_t b3 = block_offset(good, 3);
  const std::vector<Damage> cases = {
      {"payload bits of block 1 and table bits of block 3",
       [&](std::string& f) {
         f[b1 + 900] ^= 0x20;
         f[b3 + 200] ^= 0x04;
       },
       // The damaged blocks decode to other data: their checkpoints fail, and
       // the next one's, which continues from the stored CRC before it.
       {"file: file CRC", "block 1: payload CRC", "block 3: header CRC-8", "block 1: checkpoint",
        "block 2: checkpoint", "block 3: checkpoint"},
       0},
      {"origin size field alone",
       [](std::string& f) { set_word(f, 4, word(f, 4) + 1); },
       {"file: origin size"},
       0},
      {"checkpoint CRC of block 1, file CRC refreshed",
       [&](std::string& f) {
         set_word(f, b1 + 12, word(f, b1 + 12) ^ 1);
         refresh_file(f);
       },
       // Each checkpoint continues from the previous stored CRC.
       {"block 1: checkpoint", "block 2: checkpoint"},
       0},
      {"budget field of block 1 above 511: not decoded, nothing after it rebuilt",
       [&](std::string& f) {
         f[b1 + 718] ^= 0x02;
         refresh_block(f, b1);
       },
       {"block 1: budget field"},
       0},
      {"length word of block 3 far too large",
       [&](std::string& f) {
         set_word(f, b3, 0x00FFFFF0);
         refresh_file(f);
       },
       {"block 3: framing", "block 3: payload CRC"},
       4},
      {"file cut inside block 2",
       [&](std::string& f) { f.resize(block_offset(f, 2) + 100); },
       {"file: total size", "block 2: framing"},
       3},
  };
  for (const Damage& damage : cases) {
    SCOPED_TRACE(damage.name);
    std::string file = good;
    damage.plant(file);
    Folder folder;
    int status = -1;
    const json doc = info_json(folder, file, status);
    EXPECT_EQ(status, 1);
    std::set<std::string> failed = failed_checks(doc);
    // Payload CRC of a block cut by the framing is not run, not failed.
    std::set<std::string> expected = damage.failed;
    expected.erase("block 3: payload CRC");
    EXPECT_EQ(failed, expected);
    if (damage.blocks_listed != 0) {
      EXPECT_EQ(doc["blocks"].size(), damage.blocks_listed);
      EXPECT_FALSE(doc["stopped"].is_null());
    } else {
      EXPECT_EQ(doc["blocks"].size(), doc["header"]["block_count"]);
    }
  }
}

TEST(InspectInfo, PayloadThatDoesNotDecodeNamesTheBitAndGoesOn) {
  // A payload byte of all ones in block 1, CRCs refreshed: the decode fails
  // (or decodes other tokens); blocks 2 on are still scanned.
  std::string file = healthy();
  const size_t b1 = block_offset(file, 1);
  for (size_t k = 736; k < 736 + 64; ++k) file[b1 + k] = '\xff';
  refresh_block(file, b1);
  Folder folder;
  int status = -1;
  const json doc = info_json(folder, file, status);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(doc["blocks"].size(), doc["header"]["block_count"]);
  bool named = false;
  for (const auto& c : doc["checks"]) {
    if (c["place"] == "block 1" && c["result"] == "failed") {
      named = true;
      if (c["check"] == "payload") {
        EXPECT_NE(c["detail"].get<std::string>().find("at block bit "), std::string::npos);
      }
    }
    if (c["place"] == "block 3") {
      EXPECT_NE(c["result"], "failed") << c.dump();
    }
  }
  EXPECT_TRUE(named);
}

TEST(InspectInfo, TokenFileProblems) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string problem;
    uint64_t token;
    uint64_t offset;
  };
  const std::vector<Case> cases = {
      {"odd length", token_bytes({97, 256, 4096}) + "x", "odd length", 3, 1},
      {"no end marker", token_bytes({97, 98}), "no end marker", 2, 2},
      {"tokens after it", token_bytes({97, 256, 4096, 99}), "tokens after the end marker", 3, 1},
      {"distance beyond the history", token_bytes({97, 257, 5, 256, 4096}),
       "distance beyond the history", 1, 1},
      {"impossible length", token_bytes({97, 600, 256, 4096}), "impossible length", 1, 1},
      {"impossible distance", token_bytes({97, 256, 0, 256, 4096}), "impossible distance", 1, 1},
      {"length token last", token_bytes({97, 300}), "length token without a distance", 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Folder folder;
    folder.put("t.lz77", c.bytes);
    const RunResult run = folder.run({"info", "t.lz77", "--json"});
    EXPECT_EQ(run.status, 1);
    const json doc = json::parse(run.out);
    ASSERT_EQ(doc["kind"], "tokens");
    bool found = false;
    for (const auto& p : doc["problems"]) {
      if (p["problem"] == c.problem) {
        found = true;
        EXPECT_EQ(p["token"], c.token);
        EXPECT_EQ(p["offset"], c.offset);
      }
    }
    EXPECT_TRUE(found) << run.out;
  }
  Folder folder;
  folder.put("ok.lz77", token_bytes({97, 98, 99, 259, 3, 256, 4096}));
  const RunResult run = folder.run({"info", "ok.lz77"});
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.out.find("3 literals, 1 matches, end marker at token 5 offset 9"),
            std::string::npos)
      << run.out;
  // A sound token file passes every check it was put through, by name.
  EXPECT_NE(run.out.find("checks: 7 passed, 0 failed"), std::string::npos) << run.out;
  // A problem kind past the listed ones still fails its check.
  std::string many;
  for (int i = 0; i < 1500; ++i) many += token_bytes({600});
  folder.put("many.lz77", many + token_bytes({257}));
  const json doc = json::parse(folder.run({"info", "many.lz77", "--json"}).out);
  std::set<std::string> passed;
  for (const auto& c : doc["checks"]) {
    if (c["result"] == "ok") passed.insert(c["check"].get<std::string>());
  }
  EXPECT_FALSE(passed.contains("length token without a distance"));
  EXPECT_FALSE(passed.contains("no end marker"));
  EXPECT_TRUE(passed.contains("impossible distance"));
}

TEST(InspectInfo, ContainerWithoutItsMagicIsReadAsOne) {
  std::string damaged = healthy();
  damaged[0] = 'X';
  Folder folder;
  int status = 0;
  const json doc = info_json(folder, damaged, status);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(doc["kind"], "container");
  EXPECT_EQ(failed_checks(doc), std::set<std::string>{"file: magic"});
  // Under another name the same bytes are a token file, as before.
  folder.put("c.bin", damaged);
  EXPECT_EQ(json::parse(folder.run({"info", "c.bin", "--json"}).out)["kind"], "tokens");
}

TEST(InspectInfo, ReportKindAndTrouble) {
  Folder folder;
  std::string report;
  container_of(tokens_of(sample_data(60000, 3)), 4096, &report);
  ASSERT_GE(json::parse(report).size(), 2u);
  folder.put("r.json", report);
  const RunResult run = folder.run({"info", "r.json", "--json"});
  EXPECT_EQ(run.status, 0);
  const json doc = json::parse(run.out);
  EXPECT_EQ(doc["kind"], "report");
  EXPECT_EQ(doc["block_count"], json::parse(report).size());
  EXPECT_EQ(doc["blocks"][1]["address"], json::parse(report)[1]["address"]);

  EXPECT_EQ(folder.run({"info", "missing.vrelz"}).status, 2);
  EXPECT_NE(folder.run({"info", "missing.vrelz"}).err.find("'missing.vrelz'"), std::string::npos);
  folder.put("bad.json", "[1, 2");
  EXPECT_EQ(folder.run({"info", "bad.json"}).status, 2);
  // Nesting far beyond a report's is refused before it is parsed.
  folder.put("deep.json", std::string(100000, '[') + std::string(100000, ']'));
  EXPECT_EQ(folder.run({"diff", "deep.json", "r.json"}).status, 2);
  EXPECT_EQ(folder.run({"info", "r.json", "--kind", "pictures"}).status, 2);
  EXPECT_EQ(folder.run({"frobnicate"}).status, 2);
  // Forced kind: a report read as a container fails its checks, not trouble.
  EXPECT_EQ(folder.run({"info", "r.json", "--kind", "container"}).status, 1);
}

}  // namespace
}  // namespace inspect_test
