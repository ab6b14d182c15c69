// Allocation failures at every point of the codings that build report
// records: from the k-th allocation on every one fails (the memory is gone),
// for each k until the call completes. Every failing call must end in
// std::bad_alloc, the documented out-of-memory failure: the JSON values it
// held are torn down without allocating, where a plain destruction would
// allocate while the failure unwinds and end the process.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "common/format.h"
#include "vrel/block_codec.h"
#include "vrel/block_layout.h"
#include "vrel/json_teardown.h"
#include "vrel/report_sink.h"
#include "vrel/vrel.h"
#include "vrel/vrel_test_support.h"

namespace {

// Allocations still granted; negative: no limit.
std::atomic<long> g_allocations_left{-1};

void* allocate(std::size_t size) {
  long left = g_allocations_left.load(std::memory_order_relaxed);
  while (left >= 0) {
    if (left == 0) return nullptr;
    if (g_allocations_left.compare_exchange_weak(left, left - 1)) break;
  }
  return std::malloc(size == 0 ? 1 : size);
}

}  // namespace

void* operator new(std::size_t size) {
  if (void* p = allocate(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
// Kept out of line: inlined into the operators, the call to free would be
// matched against the operator new calls of the code under test and warned of.
[[gnu::noinline]] static void release(void* p) noexcept { std::free(p); }

void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }

namespace {

// Runs call with allocations failing from the k-th on, for k = 0, 1, ...;
// returns the k at which it first completed.
template <class Call>
long fail_from_each_allocation(Call call) {
  for (long k = 0;; ++k) {
    g_allocations_left.store(k);
    bool completed = false;
    try {
      call();
      completed = true;
    } catch (const std::bad_alloc&) {
    }
    g_allocations_left.store(-1);
    if (completed) return k;
  }
}

// A container of three blocks, its tokens, the split that cut them, and
// its first block.
struct Inputs {
  std::string tokens = vrel_test::lz77_tokens(vrel_test::generated_data(40000, 7));
  std::vector<vrel::SplitLength> split{vrel::SplitLength(8192), vrel::SplitLength(8192)};
  std::string container;
  std::string block;
};

Inputs make_inputs() {
  Inputs in;
  std::ostringstream out;
  vrel::VrelEncode(out, in.tokens, vrel::OPT_NORMAL, in.split);
  in.container = out.str();
  const size_t first = vrel::kFileHeaderSize;
  in.block =
      in.container.substr(first, vrel_test::word_at(in.container, first) + vrel::kBlockOverhead);
  return in;
}

TEST(OutOfMemory, EveryFailingAllocationEndsInBadAlloc) {
  const Inputs in = make_inputs();
  const struct {
    const char* name;
    void (*call)(const Inputs& in, std::ostringstream& out);
  } cases[] = {
      {"block decode",
       [](const Inputs& in, std::ostringstream& out) {
         nlohmann::json record = vrel::BlockDecode(out, in.block);
         vrel::release_json(record);
       }},
      {"container decode",
       [](const Inputs& in, std::ostringstream& out) {
         nlohmann::json report = vrel::VrelDecode(out, in.container);
         vrel::release_json(report);
       }},
      {"streaming decode",
       [](const Inputs& in, std::ostringstream& out) {
         vrel::ReportArray report;
         vrel::VrelDecodeStreaming(out, in.container, report);
       }},
      {"encode",
       [](const Inputs& in, std::ostringstream& out) {
         nlohmann::json report = vrel::VrelEncode(out, in.tokens, vrel::OPT_NORMAL, in.split);
         vrel::release_json(report);
       }},
  };
  for (const auto& c : cases) {
    std::ostringstream out;
    const long completed_at = fail_from_each_allocation([&] {
      out.str(std::string());
      c.call(in, out);
    });
    EXPECT_GT(completed_at, 10) << c.name;
  }
}

// A released value is empty all through, and a value nested deeper than the
// teardown goes is left whole to the library.
TEST(OutOfMemory, ReleaseEmptiesContainersDepthFirst) {
  nlohmann::json value = {{"a", {1, 2, {{"b", {3, 4}}}}}, {"c", "text"}};
  vrel::release_json(value);
  EXPECT_EQ(value, nlohmann::json::object());

  nlohmann::json deep = 1;
  for (size_t i = 0; i < vrel::kJsonTeardownDepth + 2; ++i) deep = nlohmann::json::array({deep});
  const nlohmann::json copy = deep;
  vrel::release_json(deep);
  EXPECT_EQ(deep, copy);
}

}  // namespace
