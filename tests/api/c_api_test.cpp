// The C API against the command: every case of cases.cpp gives the same
// files, console text, status and message; arguments the library refuses;
// calls on several threads at once.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <thread>

#include "api/cases.h"
#include "vrel/vrel.h"

// Checks the C functions against runs of the command, and covers what the command cannot show:
// refused pointers, calls on several threads, use from C. call_c turns one API call into the same
// Outputs record that run_command builds, so a test compares two whole records with one equality.
// It copies the bytes out of the result before freeing it, so a record stays valid on its own.
// Some inputs from api_cases() are themselves made by the command, so those tests need a working
// binary.
extern "C" int vrel_test_c_roundtrip(const unsigned char* data, size_t size);

namespace {

using vrel_test::Mode;
using vrel_test::Outputs;

// Copies the bytes, because the result that owns them is freed before the record is compared. A
// null pointer becomes nullopt, which is unequal to an output that exists with size 0.
std::optional<std::string> taken(const unsigned char* bytes, size_t size) {
  if (bytes == nullptr) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(bytes), size);
}

// error_class, when given, receives vrel_result_error_class ("" on success).
Outputs call_c(Mode mode, const std::string& input, const std::vector<uint32_t>& split,
               std::string* error_class = nullptr) {
  const auto* data = reinterpret_cast<const unsigned char*>(input.data());
  // Starts as null so that the check after the switch shows whether the call set it. A failed call
  // must set it too, since the message and the class are read from it.
  vrel_result* r = nullptr;
  int code = -1;
  switch (mode) {
    case Mode::kCompress:
    case Mode::kBest:
      code = vrel_compress(data, input.size(), mode == Mode::kBest, split.data(), split.size(), &r);
      break;
    case Mode::kLz77Compress:
      code = vrel_lz77_compress(data, input.size(), &r);
      break;
    case Mode::kEncode:
    case Mode::kBestEncode:
      code = vrel_encode(data, input.size(), mode == Mode::kBestEncode, split.data(), split.size(),
                         &r);
      break;
    case Mode::kDecompress:
      code = vrel_decompress(data, input.size(), &r);
      break;
    case Mode::kDecode:
      code = vrel_decode(data, input.size(), &r);
      break;
    case Mode::kLz77Decompress:
      code = vrel_lz77_decompress(data, input.size(), &r);
      break;
  }
  EXPECT_NE(r, nullptr);
  EXPECT_EQ(vrel_result_code(r), code);
  Outputs outputs;
  outputs.status = code;
  if (const char* error = vrel_result_error(r)) outputs.message = error;
  const char* kind = vrel_result_error_class(r);
  EXPECT_EQ(kind == nullptr, code == VREL_OK);
  if (error_class != nullptr) *error_class = kind != nullptr ? kind : "";
  size_t size = 0;
  // size is reused by each getter, so every copy must be taken before the next getter runs.
  const unsigned char* bytes = vrel_result_container(r, &size);
  outputs.container = taken(bytes, size);
  bytes = vrel_result_tokens(r, &size);
  outputs.tokens = taken(bytes, size);
  const char* text = vrel_result_report(r, &size);
  outputs.report = taken(reinterpret_cast<const unsigned char*>(text), size);
  // The report also ends in a NUL, which size does not count.
  if (text != nullptr) {
    EXPECT_EQ(std::strlen(text), size);
  }
  bytes = vrel_result_data(r, &size);
  outputs.data = taken(bytes, size);
  text = vrel_result_console(r, &size);
  // Console text is present exactly on success, even when it is empty. After a failure
  // outputs.console stays empty, as in run_command, which returns before filling it.
  EXPECT_EQ(text == nullptr, code != VREL_OK);
  if (text != nullptr) outputs.console.assign(text, size);
  vrel_result_free(r);
  return outputs;
}

TEST(CApi, EveryCaseAsTheCommand) {
  for (const auto& c : vrel_test::api_cases()) {
    SCOPED_TRACE(c.label);
    const Outputs expected = vrel_test::run_command(c.mode, c.input, c.split);
    // Checks the case itself first: if the command accepts what the table calls refused, or the
    // reverse, this fails and prints the record.
    EXPECT_EQ(expected.status != 0, c.error_class != nullptr) << expected;
    std::string error_class;
    EXPECT_EQ(call_c(c.mode, c.input, c.split, &error_class), expected);
    EXPECT_EQ(error_class, c.error_class != nullptr ? c.error_class : "");
  }
}

// The most-effort cases are only worth their name where -9 and -c differ.
TEST(CApi, MixedInputSplitsDifferentlyWithMostEffort) {
  const std::string mix = vrel_test::mixed(3);
  EXPECT_NE(call_c(Mode::kBest, mix, {}).container, call_c(Mode::kCompress, mix, {}).container);
}

TEST(CApi, RefusedArguments) {
  const unsigned char byte = 'a';
  const uint32_t length = 4096;
  struct Refusal {
    const char* label;
    std::function<int(vrel_result**)> call;
    // nullptr marks the entry that is called only without a place for the result, so there is no
    // text to compare.
    const char* message;
  };
  const Refusal refusals[] = {
      {"compress data",
       [&](vrel_result** r) { return vrel_compress(nullptr, 1, 0, &length, 1, r); },
       "vrel: invalid argument: data is NULL, size is not 0"},
      {"compress split", [&](vrel_result** r) { return vrel_compress(&byte, 1, 1, nullptr, 2, r); },
       "vrel: invalid argument: split is NULL, split_count is not 0"},
      {"encode split", [&](vrel_result** r) { return vrel_encode(&byte, 0, 0, nullptr, 1, r); },
       "vrel: invalid argument: split is NULL, split_count is not 0"},
      {"lz77 compress data", [&](vrel_result** r) { return vrel_lz77_compress(nullptr, 9, r); },
       "vrel: invalid argument: data is NULL, size is not 0"},
      {"decompress container", [&](vrel_result** r) { return vrel_decompress(nullptr, 16, r); },
       "vrel: invalid argument: container is NULL, size is not 0"},
      {"decode container", [&](vrel_result** r) { return vrel_decode(nullptr, 3, r); },
       "vrel: invalid argument: container is NULL, size is not 0"},
      {"lz77 decompress tokens",
       [&](vrel_result** r) { return vrel_lz77_decompress(nullptr, 2, r); },
       "vrel: invalid argument: tokens is NULL, size is not 0"},
      {"no place for the result",
       [&](vrel_result** r) {
         // Gives -1 for a real place, so this entry passes only with the null pointer.
         return r == nullptr ? vrel_compress(&byte, 1, 0, nullptr, 0, r) : -1;
       },
       nullptr},
  };
  for (const Refusal& refusal : refusals) {
    SCOPED_TRACE(refusal.label);
    // Every entry runs first without a place for the result, and must still return the code.
    EXPECT_EQ(refusal.call(nullptr), VREL_ERROR_ARGUMENT);
    if (refusal.message == nullptr) continue;
    vrel_result* r = nullptr;
    EXPECT_EQ(refusal.call(&r), VREL_ERROR_ARGUMENT);
    EXPECT_EQ(vrel_result_code(r), VREL_ERROR_ARGUMENT);
    EXPECT_STREQ(vrel_result_error_class(r), "argument");
    EXPECT_STREQ(vrel_result_error(r), refusal.message);
    EXPECT_EQ(vrel_result_container(r, nullptr), nullptr);
    EXPECT_EQ(vrel_result_tokens(r, nullptr), nullptr);
    vrel_result_free(r);
  }
  // A NULL pointer with size 0 is the empty input.
  vrel_result* r = nullptr;
  ASSERT_EQ(vrel_compress(nullptr, 0, 0, nullptr, 0, &r), VREL_OK);
  EXPECT_EQ(vrel_result_error(r), nullptr);
  vrel_result_free(r);
  vrel_result_free(nullptr);
}

TEST(CApi, ConcurrentCallsOnDifferentData) {
  constexpr int kThreads = 8;
  // Threads 0, 3 and 6 use most effort and even threads get text, so most effort meets text in 0
  // and 6 and random bytes in 3.
  const auto mode = [](int i) { return i % 3 == 0 ? Mode::kBest : Mode::kCompress; };
  // Each thread's data, and a damaged copy of its container: each thread's
  // failure stays its own.
  std::vector<std::string> inputs, damaged;
  std::vector<Outputs> alone, refused_alone;
  for (int i = 0; i < kThreads; ++i) {
    inputs.push_back(i % 2 == 0 ? vrel_test::text_like(40000 + 997 * i, i)
                                : vrel_test::random_bytes(3000 + 101 * i, i));
    alone.push_back(call_c(mode(i), inputs[i], {}));
    damaged.push_back(*alone[i].container);
    // Flips one bit near the end, at a different place for each thread: thread 0 changes the last
    // byte, thread 7 the eighth from the end.
    damaged[i][damaged[i].size() - 1 - i] ^= 1;
    refused_alone.push_back(call_c(Mode::kDecompress, damaged[i], {}));
    ASSERT_EQ(refused_alone[i].status, VREL_ERROR_CHECK);
  }
  // Sized before any thread starts, so each thread writes only its own slots, nothing is
  // reallocated and no lock is needed.
  std::vector<Outputs> together(kThreads), restored(kThreads), refused(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    // i is copied because the loop changes it while the threads run; the rest is shared by
    // reference.
    threads.emplace_back([&, i] {
      for (int round = 0; round < 3; ++round) {
        together[i] = call_c(mode(i), inputs[i], {});
        restored[i] = call_c(Mode::kDecompress, *together[i].container, {});
        refused[i] = call_c(Mode::kDecompress, damaged[i], {});
      }
    });
  }
  for (auto& t : threads) t.join();
  for (int i = 0; i < kThreads; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(together[i], alone[i]);
    EXPECT_EQ(restored[i].data, inputs[i]);
    EXPECT_EQ(restored[i].console, "");
    EXPECT_EQ(refused[i], refused_alone[i]);
  }
}

TEST(CApi, UsableFromC) {
  const std::string text = vrel_test::text_like(20000, 7);
  // 0 means the data came back equal; 1 is a failed call, 2 a difference.
  EXPECT_EQ(vrel_test_c_roundtrip(reinterpret_cast<const unsigned char*>(text.data()), text.size()),
            0);
}

TEST(CApi, Version) { EXPECT_STREQ(vrel_version(), VREL_TEST_VERSION); }

}  // namespace
