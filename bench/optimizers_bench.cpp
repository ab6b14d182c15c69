// Cost of the block statistics and of the split searches: the counting
// HuffmanTable on a block of 2097152 symbols, the combining HuffmanTable on
// two adjacent stretches (the price of one merge candidate), and the simple
// and most-effort splits of the token stream of the sample corpus (all files
// concatenated, and four copies of that), beside the LZ77 compression of the
// same input for scale. Token files listed, separated by ':', in the
// environment variable VREL_BENCH_TOKENS (for example the token file of 64 MB
// of shared libraries) measure the most-effort split on 1 thread, 3 threads
// and every CPU the process may run on (per byte of tokens).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bench_files.h"
#include "common/format.h"
#include "lz77/lz77.h"
#include "optimizers/best_split.h"
#include "optimizers/block_split.h"
#include "optimizers/block_stats.h"
#include "optimizers/huffman_table.h"
#include "parallel/thread_count.h"

namespace {

constexpr size_t kBlockSymbols = 2097152;
const char* const kCorpusFiles[] = {"alice29.txt",    "html",      "urls.10K",
                                    "fireworks.jpeg", "kppkn.gtb", "paper-100k.pdf"};

void put_token(std::string& s, uint16_t t) {
  s.push_back(static_cast<char>(t & 0xFF));
  s.push_back(static_cast<char>(t >> 8));
}

// kBlockSymbols items (the end marker last): skewed literals and matches.
const std::string& block_stream() {
  static const std::string stream = [] {
    std::mt19937 rng(1);
    std::geometric_distribution<int> literal(0.05), length(0.15), distance(0.002);
    std::string s;
    for (size_t i = 0; i + 1 < kBlockSymbols; ++i) {
      if (rng() % 4 == 0) {
        put_token(s, static_cast<uint16_t>(256 + std::min(length(rng), 255)));
        put_token(s, static_cast<uint16_t>(1 + std::min(distance(rng), 4094)));
      } else {
        put_token(s, static_cast<uint16_t>(std::min(literal(rng), 255)));
      }
    }
    put_token(s, 256);
    put_token(s, 4096);
    return s;
  }();
  return stream;
}

// Byte offset of item number `items` (a length token has high byte 1).
size_t item_boundary(std::string_view stream, size_t items) {
  size_t offset = 0;
  for (size_t k = 0; k < items; ++k) offset += stream[offset + 1] != 0 ? 4 : 2;
  return offset;
}

std::string corpus(int copies) {
  std::string all;
  for (const char* name : kCorpusFiles) {
    std::ifstream in(std::string(VREL_CORPUS_DIR) + "/" + name, std::ios::binary);
    if (!in) return {};
    std::ostringstream content;
    content << in.rdbuf();
    all += content.str();
  }
  std::string result;
  for (int i = 0; i < copies; ++i) result += all;
  return result;
}

std::string tokens_of(const std::string& input) {
  std::ostringstream out;
  vrel::compress(out, input, vrel::kMaxLength, vrel::kMaxOffset);
  return out.str();
}

void BM_HuffmanTableCount(benchmark::State& state) {
  const std::string& stream = block_stream();
  for (auto _ : state) benchmark::DoNotOptimize(vrel::HuffmanTable(stream));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kBlockSymbols));
}
BENCHMARK(BM_HuffmanTableCount)->Unit(benchmark::kMillisecond);

void BM_HuffmanTableCombine(benchmark::State& state) {
  const std::string_view stream = block_stream();
  const size_t cut = item_boundary(stream, kBlockSymbols / 2);
  const vrel::HuffmanInfo a = vrel::HuffmanTable(stream.substr(0, cut));
  const vrel::HuffmanInfo b = vrel::HuffmanTable(stream.substr(cut));
  for (auto _ : state) benchmark::DoNotOptimize(vrel::HuffmanTable(stream, a, b));
}
BENCHMARK(BM_HuffmanTableCombine)->Unit(benchmark::kMicrosecond);

// What the search pays per candidate: merged flat counts, the two code
// lengths from the flat code builder, and the payload priced from them.
void BM_PriceCandidate(benchmark::State& state) {
  const std::string_view stream = block_stream();
  vrel::FlatCounts<uint32_t> a, b;
  const size_t cut = item_boundary(stream, kBlockSymbols / 2);
  vrel::HuffmanTable(stream.substr(0, cut), a);
  vrel::HuffmanTable(stream.substr(cut), b);
  vrel::LiteralLengths literal_lengths;
  vrel::DistLengths dist_lengths;
  for (auto _ : state) {
    vrel::FlatCounts<uint32_t> merged;
    for (size_t s = 0; s < vrel::kSymbolLimit; ++s) merged.literal[s] = a.literal[s] + b.literal[s];
    for (unsigned c = 0; c < vrel::kDistCodeCount; ++c) merged.dist[c] = a.dist[c] + b.dist[c];
    vrel::literal_code_lengths(merged.literal, literal_lengths);
    vrel::dist_code_lengths(merged.dist, dist_lengths);
    benchmark::DoNotOptimize(vrel::payload_bytes(merged, literal_lengths, dist_lengths));
  }
}
BENCHMARK(BM_PriceCandidate)->Unit(benchmark::kMicrosecond);

void run_split(benchmark::State& state, bool best) {
  const std::string input = corpus(static_cast<int>(state.range(0)));
  if (input.empty()) {
    state.SkipWithError("sample corpus not found");
    return;
  }
  const std::string tokens = tokens_of(input);
  size_t blocks = 0;
  for (auto _ : state) {
    const auto split = best ? vrel::get_best_split(tokens)
                            : vrel::get_simple_split(tokens, vrel::kMaxBlockSymbols, {});
    blocks = split.size();
  }
  state.counters["token_MB"] = static_cast<double>(tokens.size()) / 1e6;
  state.counters["blocks"] = static_cast<double>(blocks);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
}

void BM_GetBestSplit(benchmark::State& state) { run_split(state, true); }
void BM_GetSimpleSplit(benchmark::State& state) { run_split(state, false); }
BENCHMARK(BM_GetBestSplit)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetSimpleSplit)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

// For scale: the LZ77 stage on the same input.
void BM_Lz77Compress(benchmark::State& state) {
  const std::string input = corpus(static_cast<int>(state.range(0)));
  if (input.empty()) {
    state.SkipWithError("sample corpus not found");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(tokens_of(input));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
}
BENCHMARK(BM_Lz77Compress)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

std::string read_tokens(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

void BM_GetBestSplitFile(benchmark::State& state, const std::string& path, unsigned threads) {
  static std::string last_path, tokens;
  if (path != last_path) {
    tokens = read_tokens(path);
    last_path = path;
  }
  if (tokens.empty()) return state.SkipWithError("token file not readable");
  const unsigned before = vrel::thread_count();
  vrel::set_thread_count(threads);
  size_t blocks = 0;
  for (auto _ : state) blocks = vrel::get_best_split(tokens).size();
  vrel::set_thread_count(before);
  state.counters["blocks"] = static_cast<double>(blocks);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * tokens.size()));
}

[[maybe_unused]] const bool kFilesRegistered = [] {
  const std::vector<vrel_bench::ListedFile> files = vrel_bench::listed_files("VREL_BENCH_TOKENS");
  if (files.empty()) return false;
  const unsigned all = vrel::available_cpus();
  for (const auto& [path, name] : files) {
    std::vector<unsigned> counts = {1};
    if (all >= 3) counts.push_back(3);
    if (all != 1 && all != 3) counts.push_back(all);
    for (const unsigned threads : counts) {
      benchmark::RegisterBenchmark(
          ("GetBestSplitFile/" + name + "/threads:" + std::to_string(threads)).c_str(),
          BM_GetBestSplitFile, path, threads)
          ->Unit(benchmark::kMillisecond);
    }
  }
  return true;
}();

}  // namespace
