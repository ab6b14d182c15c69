// The C++ API against the command: every case of cases.cpp gives the same
// files, console text, message and class of failure (as vrel::Error).
#include <gtest/gtest.h>

#include <thread>

#include "api/cases.h"
#include "vrel/vrel.hpp"

namespace {

using vrel_test::Mode;
using vrel_test::Outputs;

// Replays the shared cases through the C++ API and turns each result, or the vrel::Error thrown
// instead, into the Outputs record that run_command gives. A Result hands out views and not
// optionals, so produced() says which outputs count as present for a mode, and taken() then copies
// them into strings. The remaining tests look at what a record does not show: the error's own
// fields, and results that are moved or made on another thread.
std::optional<std::string> taken(vrel::Bytes bytes, bool produced) {
  if (!produced) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

vrel::Result call(Mode mode, vrel::Bytes input, vrel::SplitLengths split) {
  switch (mode) {
    case Mode::kCompress:
      return vrel::compress(input, false, split);
    case Mode::kBest:
      return vrel::compress(input, true, split);
    case Mode::kLz77Compress:
      return vrel::lz77_compress(input);
    case Mode::kEncode:
      return vrel::encode(input, false, split);
    case Mode::kBestEncode:
      return vrel::encode(input, true, split);
    case Mode::kDecompress:
      return vrel::decompress(input);
    case Mode::kDecode:
      return vrel::decode(input);
    case Mode::kLz77Decompress:
      return vrel::lz77_decompress(input);
  }
  // Reached only for a value outside the enum, since each mode returns above.
  throw std::logic_error("no such mode");
}

// Which outputs each mode produces (an empty output is still one).
struct Produced {
  bool container, tokens, report, data;
};

// Must agree with facts() in modes.cpp. If one says an output is present and the other does not,
// the record holds a string on one side and nullopt on the other, and the comparison fails even
// when the bytes are right.
Produced produced(Mode mode) {
  switch (mode) {
    case Mode::kCompress:
    case Mode::kBest:
      return {true, true, true, false};
    case Mode::kLz77Compress:
      return {false, true, false, false};
    case Mode::kEncode:
    case Mode::kBestEncode:
      return {true, false, true, false};
    case Mode::kDecompress:
      return {false, true, true, true};
    case Mode::kDecode:
      return {false, true, true, false};
    case Mode::kLz77Decompress:
      return {false, false, false, true};
  }
  return {};
}

Outputs call_cpp(Mode mode, const std::string& input, const std::vector<uint32_t>& split,
                 std::string& error_class) {
  Outputs outputs;
  try {
    // r has to live until the end of the block, because the accessors below are read from it and
    // copied.
    const vrel::Result r = call(mode, vrel::as_bytes(input), split);
    const Produced p = produced(mode);
    outputs.container = taken(r.container(), p.container);
    outputs.tokens = taken(r.tokens(), p.tokens);
    if (p.report) outputs.report = std::string(r.report());
    outputs.data = taken(r.data(), p.data);
    outputs.console = r.console();
    // What the mode does not produce stays empty.
    if (!p.container) {
      EXPECT_TRUE(r.container().empty());
    }
    if (!p.data) {
      EXPECT_TRUE(r.data().empty());
    }
  } catch (const vrel::Error& error) {
    // The enum's number is compared with the command's exit status, so the two must stay equal.
    // When call() throws, no output has been filled in, which matches the record of a failed
    // command.
    outputs.status = static_cast<int>(error.error_class());
    outputs.message = error.what();
    // Set only on failure; on success the caller's empty string remains.
    error_class = error.class_name();
  }
  return outputs;
}

TEST(CppApi, EveryCaseAsTheCommand) {
  for (const auto& c : vrel_test::api_cases()) {
    SCOPED_TRACE(c.label);
    const Outputs expected = vrel_test::run_command(c.mode, c.input, c.split);
    std::string error_class;
    EXPECT_EQ(call_cpp(c.mode, c.input, c.split, error_class), expected);
    EXPECT_EQ(error_class, c.error_class != nullptr ? c.error_class : "");
  }
}

TEST(CppApi, DamagedContainerThrowsTheCheckWithItsClass) {
  const vrel::Result packed = vrel::compress(std::string_view("abcabcabc"));
  // A copy, so that one byte can be changed before it is passed back in.
  std::vector<unsigned char> container(packed.container().begin(), packed.container().end());
  container[0] = 'X';
  try {
    vrel::decompress(container);
    FAIL() << "a damaged container was accepted";
  } catch (const vrel::Error& error) {
    const std::string message = error.what();
    EXPECT_EQ(error.error_class(), vrel::ErrorClass::check);
    // The message has the form of a failed assert: some text, then the condition between a
    // backquote and a quote.
    EXPECT_NE(message.find(": Assertion `"), std::string::npos) << message;
    EXPECT_TRUE(message.ends_with("' failed.")) << message;
  }
}

// The result is made on a thread that has ended, then moved out of a vector that is cleared. Its
// container must still decompress to the text.
TEST(CppApi, ResultsMoveAndOutliveTheirCallers) {
  const std::string text = vrel_test::text_like(30000, 3);
  std::vector<vrel::Result> results;
  std::thread worker([&] { results.push_back(vrel::compress(text, true)); });
  worker.join();
  vrel::Result moved = std::move(results.back());
  results.clear();
  const vrel::Result restored = vrel::decompress(moved.container());
  EXPECT_EQ(
      std::string(reinterpret_cast<const char*>(restored.data().data()), restored.data().size()),
      text);
  // Compressing and decompressing the same container give the same report.
  EXPECT_EQ(restored.report(), moved.report());
  EXPECT_EQ(vrel::version(), VREL_TEST_VERSION);
}

}  // namespace
