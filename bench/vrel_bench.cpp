// Throughput of the block codec and the container (bytes of uncompressed
// data per second): BlockEncode on one block, VrelEncode from tokens (split,
// checkpoint CRCs, coding, file CRC), VrelDecode to tokens (all checks,
// checkpoints streamed through the LZ77 decompressor), and both CRCs. Inputs:
// the sample corpus files, when present, and about 8 MB of generated text.
// VrelDecodeFile measures existing container files listed, separated by ':',
// in the environment variable VREL_BENCH_FILES (for example the container of
// 64 MB of concatenated shared libraries), per byte of their origin size.
// Token files listed the same way in VREL_BENCH_TOKENS (for example the
// token file of those 64 MB) measure the coding of all their blocks of the
// normal split: BlockEncode whole, and the fast and plain payload coders
// alone, per byte of the blocks' origin size.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "bench_files.h"
#include "common/format.h"
#include "lz77/lz77.h"
#include "optimizers/block_split.h"
#include "vrel/block_codec.h"
#include "vrel/crc.h"
#include "vrel/flat_codes.h"
#include "vrel/payload_coder.h"
#include "vrel/vrel.h"

namespace {

constexpr size_t kGeneratedBytes = 8 << 20;

// Discards what is written, like writing to /dev/null.
class NullBuffer : public std::streambuf {
 protected:
  // Claiming all n bytes as written keeps the stream in a good state; a smaller result would set
  // its badbit and later writes would be dropped.
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
  // There is no put area, so single characters arrive here. The inherited version returns
  // end-of-file, which the stream would take as a failed write.
  int_type overflow(int_type c) override { return c; }
};

using vrel_bench::read_corpus;
using vrel_bench::read_file;

// Text with words, runs, noise and distant repeats.
std::string generated_text() {
  static const char* const kWords[] = {"the ",    "block ", "codec ", "container ",  "of ",
                                       "tokens ", "and ",   "a ",     "checkpoint ", "\n"};
  // The fixed seed gives one build the same text on each run, so its timings can be compared.
  std::mt19937 rng(1);
  std::string data;
  while (data.size() < kGeneratedBytes) {
    // Of the 16 values, 0 to 9 add a word, 10 and 11 a run, 12 and 13 noise, 14 and 15 a repeat.
    const unsigned pick = rng() % 16;
    if (pick < 10) {
      // The pick doubles as the table index, so the limit of 10 must match the number of words.
      data += kWords[pick];
    } else if (pick < 12) {
      // A run has 0 to 39 letters; a length of 0 adds nothing and the loop simply draws again.
      data.append(rng() % 40, static_cast<char>('a' + rng() % 26));
    } else if (pick < 14) {
      for (int k = 0; k < 8; ++k) data += static_cast<char>(rng() & 0xFF);
    } else if (data.size() > 5000) {
      // The copy starts 1 to 5000 bytes before the end. The size check above keeps the subtraction
      // from wrapping: at 5001 bytes the lowest start is 5001 - 1 - 4999 = 1. The length is 0 to
      // 199, and substr shortens it when the start is closer to the end than that.
      data += data.substr(data.size() - 1 - rng() % 5000, rng() % 200);
    }
  }
  // The last piece can overshoot, so this cuts the text to exactly 8388608 bytes.
  data.resize(kGeneratedBytes);
  return data;
}

// Inputs by name: the original bytes and their token stream, made once.
struct Input {
  // Empty when the corpus file is absent; the other members are then empty too, so the benchmarks
  // test only this one.
  std::string origin;
  std::string tokens;
  std::string container;        // normal split
  std::string container_best;   // most-effort split
  std::string container_small;  // blocks of 4096 symbols (a given split)
};

// A given split of 4096-symbol blocks: the most blocks a stream can have.
const std::vector<vrel::SplitLength>& small_split() {
  // 65535 is the largest number the two-byte block count in the file header can hold. The vector
  // is static because the spans made from it only point to its elements.
  static const std::vector<vrel::SplitLength> split(65535, vrel::SplitLength(4096));
  return split;
}

// Builds an input on its first use and keeps it until exit. The library may call a benchmark
// function several times to settle on an iteration count, and the cache spares those calls the
// compression and the three encodings. References stay valid as inputs are added, because map
// nodes do not move. The map has no lock, so calls must not overlap.
const Input& input(const std::string& name) {
  static std::map<std::string, Input> inputs;
  auto it = inputs.find(name);
  if (it != inputs.end()) return it->second;
  Input in;
  in.origin = name == "generated" ? generated_text() : read_corpus(name);
  // A missing file is stored as an empty Input as well, so it is not looked for again.
  if (!in.origin.empty()) {
    std::ostringstream tokens;
    vrel::compress(tokens, in.origin, vrel::kMaxLength, vrel::kMaxOffset);
    in.tokens = tokens.str();
    std::ostringstream file;
    vrel::VrelEncode(file, in.tokens, vrel::OPT_NORMAL, {});
    in.container = file.str();
    std::ostringstream best;
    vrel::VrelEncode(best, in.tokens, vrel::OPT_BEST, {});
    in.container_best = best.str();
    std::ostringstream small;
    // The given lengths replace the split search here; the two calls above pass an empty split and
    // leave the choice to the encoder.
    vrel::VrelEncode(small, in.tokens, vrel::OPT_NORMAL, small_split());
    in.container_small = small.str();
  }
  return inputs.emplace(name, std::move(in)).first->second;
}

void BM_BlockEncode(benchmark::State& state, const std::string& name) {
  const Input& in = input(name);
  if (in.origin.empty()) return state.SkipWithError("sample corpus not found");
  // The split is found before the loop, so only the coding of the first block is timed.
  const std::vector<vrel::BlockInfo> blocks =
      vrel::get_simple_split(in.tokens, vrel::kMaxBlockSymbols, {});
  const vrel::BlockInfo& first = blocks.front();
  for (auto _ : state) {
    nlohmann::json info;
    benchmark::DoNotOptimize(vrel::BlockEncode(
        info, std::string_view(in.tokens).substr(0, first.end), first.huffman_info));
  }
  // Only the first block is coded, so the rate counts the original bytes of that block and not of
  // the whole input.
  state.SetBytesProcessed(
      static_cast<int64_t>(state.iterations() * first.huffman_info.origin_size));
}

void BM_VrelEncode(benchmark::State& state, const std::string& name, vrel::OPT_t opt,
                   bool small_blocks) {
  const Input& in = input(name);
  if (in.origin.empty()) return state.SkipWithError("sample corpus not found");
  NullBuffer sink;
  std::ostream out(&sink);
  // An empty span makes the encoder search for its own split, and that search is then part of the
  // measured time.
  const std::span<const vrel::SplitLength> split =
      small_blocks ? std::span<const vrel::SplitLength>(small_split())
                   : std::span<const vrel::SplitLength>();
  for (auto _ : state) benchmark::DoNotOptimize(vrel::VrelEncode(out, in.tokens, opt, split));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.origin.size()));
}

// Selects which of the three containers of an Input is decoded.
enum class Split { kNormal, kBest, kSmall };

void BM_VrelDecode(benchmark::State& state, const std::string& name, Split which) {
  const Input& in = input(name);
  if (in.origin.empty()) return state.SkipWithError("sample corpus not found");
  NullBuffer sink;
  std::ostream out(&sink);
  const std::string& file = which == Split::kBest    ? in.container_best
                            : which == Split::kSmall ? in.container_small
                                                     : in.container;
  // The block count sits in bytes 2 and 3, low byte first: 0x2C 0x01 gives 0x012C, or 300. The
  // casts keep bytes of 0x80 and above from turning negative and spoiling the upper bits.
  state.counters["blocks"] = static_cast<double>(static_cast<unsigned char>(file[2]) |
                                                 static_cast<unsigned char>(file[3]) << 8);
  for (auto _ : state) benchmark::DoNotOptimize(vrel::VrelDecode(out, file));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.origin.size()));
}

void BM_VrelDecodeFile(benchmark::State& state, const std::string& path) {
  const std::string file = read_file(path);
  // An unreadable path gives an empty string, so this one test covers both a missing file and one
  // too short to hold the header.
  if (file.size() < vrel::kFileHeaderSize) return state.SkipWithError("container not readable");
  NullBuffer sink;
  std::ostream out(&sink);
  const auto* header = reinterpret_cast<const unsigned char*>(file.data());
  // The origin size is stored low byte first in bytes 4 to 7: 00 00 00 04 is 67108864, or 64 MB.
  // The top byte is widened to unsigned before the shift, since a value of 0x80 or more would not
  // fit a signed int.
  const uint32_t origin_size = static_cast<uint32_t>(header[4] | header[5] << 8 | header[6] << 16 |
                                                     uint32_t{header[7]} << 24);
  for (auto _ : state) benchmark::DoNotOptimize(vrel::VrelDecode(out, file));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * uint64_t{origin_size}));
}

// A token file's blocks of the normal split, with their flat codes.
struct TokenFile {
  std::string tokens;
  std::vector<vrel::BlockInfo> blocks;
  // Runs parallel to blocks: codes[i] belongs to blocks[i].
  std::vector<vrel::FlatCodes> codes;
  // Sum of the origin sizes of the blocks, used as the bytes processed by one pass over the file.
  uint64_t origin_size = 0;

  // A block stores only its end offset, so its start is the end of the block before. With ends at
  // 100 and 250, block 1 is the 150 bytes from 100. The view points into tokens and must not
  // outlive this object.
  std::string_view block_tokens(size_t i) const {
    const uint64_t start = i == 0 ? 0 : blocks[i - 1].end;
    return std::string_view(tokens).substr(start, blocks[i].end - start);
  }
};

// Caches by path, as input() does by name, so the split and the flat codes are made once and
// outside the timing. An unreadable file is kept with no blocks, which BM_TokenFile reports as an
// error.
const TokenFile& token_file(const std::string& path) {
  static std::map<std::string, TokenFile> files;
  auto it = files.find(path);
  if (it != files.end()) return it->second;
  TokenFile file;
  file.tokens = read_file(path);
  if (!file.tokens.empty()) {
    file.blocks = vrel::get_simple_split(file.tokens, vrel::kMaxBlockSymbols, {});
    for (const vrel::BlockInfo& block : file.blocks) {
      file.codes.push_back(
          vrel::flatten_codes(block.huffman_info.literal_codes, block.huffman_info.dist_codes));
      file.origin_size += block.huffman_info.origin_size;
    }
  }
  return files.emplace(path, std::move(file)).first->second;
}

enum class Coder { kBlockEncode, kFast, kPlain };

// One iteration codes all blocks of the file in order, so the three coders do the same work and
// their rates can be compared directly.
void BM_TokenFile(benchmark::State& state, const std::string& path, Coder coder) {
  const TokenFile& file = token_file(path);
  if (file.blocks.empty()) return state.SkipWithError("token file not readable");
  std::string block;
  for (auto _ : state) {
    for (size_t i = 0; i < file.blocks.size(); ++i) {
      const vrel::HuffmanInfo& info = file.blocks[i].huffman_info;
      if (coder == Coder::kBlockEncode) {
        nlohmann::json record;
        benchmark::DoNotOptimize(vrel::BlockEncode(record, file.block_tokens(i), info));
        continue;
      }
      // Starts each block from a zeroed header and nothing else, clearing the payload of the block
      // before. The string lives outside the loop so that its memory can be reused.
      block.assign(vrel::kBlockHeaderSize, '\0');
      if (coder == Coder::kFast) {
        benchmark::DoNotOptimize(
            vrel::code_payload_fast(block, file.block_tokens(i), file.codes[i], info.payload_size));
      } else {
        benchmark::DoNotOptimize(
            vrel::code_payload(block, file.block_tokens(i), file.codes[i], info.payload_size));
      }
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.origin_size));
}

void BM_BlockDecode(benchmark::State& state, const std::string& name) {
  const Input& in = input(name);
  if (in.origin.empty()) return state.SkipWithError("sample corpus not found");
  NullBuffer sink;
  std::ostream out(&sink);
  // The view runs from the first block to the end of the container, not just to the end of that
  // block; the decoder has to find where the block stops.
  const std::string_view block = std::string_view(in.container).substr(vrel::kFileHeaderSize);
  uint64_t tokens = 0;
  for (auto _ : state) {
    const nlohmann::json record = vrel::BlockDecode(out, block);
    tokens += record["block_token"].get<uint64_t>();
  }
  // The tokens are summed over all iterations and kIsRate divides the sum by the measured time: 10
  // passes of 65536 tokens in 0.5 s show as 1310720 per second.
  state.counters["symbols/s"] =
      benchmark::Counter(static_cast<double>(tokens), benchmark::Counter::kIsRate);
}

void BM_Crc32Mpeg2(benchmark::State& state) {
  const std::string data(1 << 20, 'x');
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        vrel::crc32_mpeg2(reinterpret_cast<const unsigned char*>(data.data()), data.size()));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}

void BM_Crc8(benchmark::State& state) {
  // The size is repeated in the name registered below, so change both together.
  const std::string data(720, 'x');
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        vrel::crc8(reinterpret_cast<const unsigned char*>(data.data()), data.size()));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}

// The name "generated" makes input() build its text; the others are corpus file names, and an
// absent one is skipped when its benchmark runs.
const char* const kInputs[] = {"generated", "alice29.txt",    "urls.10K",      "kppkn.gtb",
                               "html",      "paper-100k.pdf", "fireworks.jpeg"};

// The initializer runs during program start-up, which puts the benchmarks in place before the
// library runs them. Only names and options are passed on here; the inputs are made when a
// benchmark first asks for them, so a filtered run prepares just what it needs.
[[maybe_unused]] const bool kRegistered = [] {
  for (const char* name : kInputs) {
    const std::string n = name;
    benchmark::RegisterBenchmark(("BlockEncode/" + n).c_str(), BM_BlockEncode, n)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("BlockDecode/" + n).c_str(), BM_BlockDecode, n)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("VrelEncode/" + n).c_str(), BM_VrelEncode, n, vrel::OPT_NORMAL,
                                 false)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("VrelEncodeBest/" + n).c_str(), BM_VrelEncode, n, vrel::OPT_BEST,
                                 false)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("VrelDecode/" + n).c_str(), BM_VrelDecode, n, Split::kNormal)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("VrelDecodeBest/" + n).c_str(), BM_VrelDecode, n, Split::kBest)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("VrelEncodeSmallBlocks/" + n).c_str(), BM_VrelEncode, n,
                                 vrel::OPT_NORMAL, true)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("VrelDecodeSmallBlocks/" + n).c_str(), BM_VrelDecode, n,
                                 Split::kSmall)
        ->Unit(benchmark::kMillisecond);
  }
  for (const vrel_bench::ListedFile& file : vrel_bench::listed_files("VREL_BENCH_FILES")) {
    benchmark::RegisterBenchmark(("VrelDecodeFile/" + file.name).c_str(), BM_VrelDecodeFile,
                                 file.path)
        ->Unit(benchmark::kMillisecond);
  }
  for (const vrel_bench::ListedFile& file : vrel_bench::listed_files("VREL_BENCH_TOKENS")) {
    // Three benchmarks per token file; they share one cached TokenFile because they pass the same
    // path.
    for (const auto& [label, coder] :
         {std::pair{"BlockEncodeAll/", Coder::kBlockEncode},
          std::pair{"PayloadFast/", Coder::kFast}, std::pair{"PayloadPlain/", Coder::kPlain}}) {
      benchmark::RegisterBenchmark((label + file.name).c_str(), BM_TokenFile, file.path, coder)
          ->Unit(benchmark::kMillisecond);
    }
  }
  benchmark::RegisterBenchmark("Crc32Mpeg2/1MB", BM_Crc32Mpeg2);
  benchmark::RegisterBenchmark("Crc8/720B", BM_Crc8);
  return true;
}();

}  // namespace
