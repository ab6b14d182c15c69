// The most-effort search on token streams of real files (made by the LZ77
// compressor), compared with the literal search; skipped when the sample
// corpus is absent.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "common/format.h"
#include "lz77/lz77.h"
#include "optimizers/best_split.h"
#include "optimizers/block_split.h"
#include "reference.h"

namespace vrel {
namespace {

std::string read_corpus(const std::string& name) {
  std::ifstream in(std::string(VREL_CORPUS_DIR) + "/" + name, std::ios::binary);
  if (!in) return {};
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

std::string tokens_of(const std::string& input) {
  std::ostringstream out;
  compress(out, input, kMaxLength, kMaxOffset);
  return out.str();
}

TEST(GetBestSplitOnCorpus, EqualsTheLiteralSearch) {
  const char* const names[] = {"alice29.txt",    "html",      "urls.10K",
                               "fireworks.jpeg", "kppkn.gtb", "paper-100k.pdf"};
  std::string all;
  for (const char* name : names) {
    const std::string input = read_corpus(name);
    if (input.empty()) GTEST_SKIP() << "sample corpus not found in " << VREL_CORPUS_DIR;
    all += input;
    const std::string tokens = tokens_of(input);
    const std::vector<BlockInfo> split = get_best_split(tokens);
    EXPECT_TRUE(testing::same_split(split, testing::reference_best_split(tokens))) << name;
  }
  // Files of different kinds one after another: merges stop at their seams.
  const std::string tokens = tokens_of(all);
  const std::vector<BlockInfo> split = get_best_split(tokens);
  EXPECT_GT(split.size(), 1u);
  EXPECT_TRUE(testing::same_split(split, testing::reference_best_split(tokens)));
}

}  // namespace
}  // namespace vrel
