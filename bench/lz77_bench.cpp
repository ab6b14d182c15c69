// Throughput of the LZ77 compressor and decompressor, and of the check that
// a token stream restores to known bytes (bytes of uncompressed data per
// second), on the sample corpus, when present, and on generated
// inputs: 2 MB of random a/b, 64 MB of zeros and 64 MB of random bytes.
// Further files are measured when their paths are listed, separated by ':',
// in the environment variable LZ77_BENCH_FILES (for example 64 MB of
// concatenated shared libraries).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "bench_files.h"
#include "lz77/lz77.h"
#include "lz77/restore_check.h"

namespace {

constexpr size_t kSmallBytes = 2 << 20;
constexpr size_t kLargeBytes = 64 << 20;

using vrel_bench::read_corpus;
using vrel_bench::read_file;

std::string random_ab() {
  std::mt19937 rng(1);
  std::string s(kSmallBytes, 'a');
  for (char& c : s) c = (rng() & 1) ? 'b' : 'a';
  return s;
}

std::string random_bytes() {
  std::mt19937 rng(2);
  std::string s(kLargeBytes, '\0');
  for (char& c : s) c = static_cast<char>(rng() & 0xFF);
  return s;
}

// Discards what is written while counting it, like writing to /dev/null.
class NullBuffer : public std::streambuf {
 protected:
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
  int_type overflow(int_type c) override { return c; }
};

void run_compress(benchmark::State& state, const std::string& input) {
  if (input.empty()) {
    state.SkipWithError("sample corpus not found");
    return;
  }
  NullBuffer sink;
  std::ostream out(&sink);
  for (auto _ : state) {
    benchmark::DoNotOptimize(vrel::compress(out, input, vrel::kMaxLength, vrel::kMaxOffset));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
}

// The token stream of input, as the compressor writes it.
std::string token_stream_of(const std::string& input) {
  std::ostringstream tokens;
  vrel::compress(tokens, input, vrel::kMaxLength, vrel::kMaxOffset);
  return tokens.str();
}

void run_decompress(benchmark::State& state, const std::string& input) {
  if (input.empty()) {
    state.SkipWithError("sample corpus not found");
    return;
  }
  const std::string stream = token_stream_of(input);
  for (auto _ : state) {
    uint64_t produced = 0;
    vrel::decompress_chunked(stream, vrel::kMaxOffset,
                             [&produced](std::string_view chunk) { produced += chunk.size(); });
    benchmark::DoNotOptimize(produced);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
}

// The check a compressing run on several threads makes of each block
// against its input, here of the whole stream at once (against the
// restore above).
void run_restore_check(benchmark::State& state, const std::string& input) {
  if (input.empty()) {
    state.SkipWithError("sample corpus not found");
    return;
  }
  const std::string stream = token_stream_of(input);
  for (auto _ : state) {
    const vrel::RestoreCheck check = vrel::check_restore(stream, input, 0, vrel::kMaxOffset);
    if (!check.exact) state.SkipWithError("the tokens do not restore to the input");
    benchmark::DoNotOptimize(check.restored);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
}

void register_all() {
  struct Named {
    std::string name;
    std::string bytes;
  };
  static std::vector<Named> inputs = {
      {"alice29.txt", read_corpus("alice29.txt")},
      {"html", read_corpus("html")},
      {"urls.10K", read_corpus("urls.10K")},
      {"fireworks.jpeg", read_corpus("fireworks.jpeg")},
      {"kppkn.gtb", read_corpus("kppkn.gtb")},
      {"paper-100k.pdf", read_corpus("paper-100k.pdf")},
      {"random_ab_2MB", random_ab()},
      {"zeros_64MB", std::string(kLargeBytes, '\0')},
      {"random_bytes_64MB", random_bytes()},
  };
  for (const vrel_bench::ListedFile& file : vrel_bench::listed_files("LZ77_BENCH_FILES")) {
    inputs.push_back({file.name, read_file(file.path)});
  }
  for (const Named& input : inputs) {
    benchmark::RegisterBenchmark(("compress/" + input.name).c_str(), run_compress, input.bytes)
        ->Unit(benchmark::kMillisecond);
  }
  for (const Named& input : inputs) {
    benchmark::RegisterBenchmark(("decompress/" + input.name).c_str(), run_decompress, input.bytes)
        ->Unit(benchmark::kMillisecond);
  }
  for (const Named& input : inputs) {
    benchmark::RegisterBenchmark(("restore_check/" + input.name).c_str(), run_restore_check,
                                 input.bytes)
        ->Unit(benchmark::kMillisecond);
  }
}

const bool registered = (register_all(), true);

}  // namespace
