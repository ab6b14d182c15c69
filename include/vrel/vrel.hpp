// vrel: the reference model of the vrel container format, for C++20.
//
// The operations of vrel/vrel.h with bytes in as std::span or
// std::string_view and a Result out; a failure is thrown as vrel::Error,
// carrying the command's message and the class of the failure. Header only:
// it calls the C functions, so no C++ type crosses the library's boundary.
//
//   const vrel::Result packed = vrel::compress(bytes);          // vrel -c
//   const vrel::Result best = vrel::compress(bytes, true);      // vrel -9
//   const uint32_t lengths[] = {8192, 4096};
//   const vrel::Result cut = vrel::compress(bytes, false, lengths);  // vrel -s
//   const vrel::Result restored = vrel::decompress(packed.container());  // vrel -d
//
// A Result owns its outputs and hands out views of them; they live as long as
// the Result (which moves but does not copy).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "vrel/vrel.h"

namespace vrel {

using Bytes = std::span<const unsigned char>;
using SplitLengths = std::span<const uint32_t>;

// The class of a failure; the values are the C API's return codes.
enum class ErrorClass : int {
  check = VREL_ERROR_CHECK,          // invalid or damaged data, a format limit
  no_memory = VREL_ERROR_NO_MEMORY,  // out of memory
  argument = VREL_ERROR_ARGUMENT,    // refused before running
};

// A failed call: what() is the line the vrel command prints on standard error.
class Error : public std::runtime_error {
 public:
  Error(const char* message, ErrorClass error_class, const char* class_name)
      : std::runtime_error(message), class_(error_class), class_name_(class_name) {}
  ErrorClass error_class() const noexcept { return class_; }
  // The finer class of vrel_result_error_class ("failed check", "format limit", ...).
  const char* class_name() const noexcept { return class_name_; }

 private:
  ErrorClass class_;
  const char* class_name_;  // a static string of the library
};

// One call's outputs. An output the call does not produce is empty.
class Result {
 public:
  // The container, as the command writes the .vrelz file.
  Bytes container() const { return bytes(vrel_result_container); }
  // The token stream, as in the .lz77 file.
  Bytes tokens() const { return bytes(vrel_result_tokens); }
  // The JSON report, as in the .json file.
  std::string_view report() const { return text(vrel_result_report); }
  // The restored data.
  Bytes data() const { return bytes(vrel_result_data); }
  // What the coding stages print on standard output (see vrel_result_console).
  std::string_view console() const { return text(vrel_result_console); }

 private:
  friend Result check_result(int code, vrel_result* result);
  struct Free {
    void operator()(vrel_result* r) const noexcept { vrel_result_free(r); }
  };
  explicit Result(vrel_result* r) : result_(r) {}

  Bytes bytes(const unsigned char* (*get)(const vrel_result*, size_t*)) const {
    size_t size = 0;
    const unsigned char* data = get(result_.get(), &size);
    return data == nullptr ? Bytes() : Bytes(data, size);
  }
  std::string_view text(const char* (*get)(const vrel_result*, size_t*)) const {
    size_t size = 0;
    const char* data = get(result_.get(), &size);
    return data == nullptr ? std::string_view() : std::string_view(data, size);
  }

  std::unique_ptr<vrel_result, Free> result_;
};

// Throws the failure of a call, or wraps its result.
inline Result check_result(int code, vrel_result* result) {
  Result owned(result);
  if (code != VREL_OK) {
    const char* message = vrel_result_error(result);
    const char* class_name = vrel_result_error_class(result);
    throw Error(message != nullptr ? message : "vrel: invalid argument",
                static_cast<ErrorClass>(code), class_name != nullptr ? class_name : "argument");
  }
  return owned;
}

inline Bytes as_bytes(std::string_view text) {
  return Bytes(reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

// vrel -c (most_effort false) or -9 (true), with -s split when lengths are given.
inline Result compress(Bytes data, bool most_effort = false, SplitLengths split = {}) {
  vrel_result* r = nullptr;
  const int code =
      vrel_compress(data.data(), data.size(), most_effort, split.data(), split.size(), &r);
  return check_result(code, r);
}
inline Result compress(std::string_view data, bool most_effort = false, SplitLengths split = {}) {
  return compress(as_bytes(data), most_effort, split);
}

// vrel -d.
inline Result decompress(Bytes container) {
  vrel_result* r = nullptr;
  const int code = vrel_decompress(container.data(), container.size(), &r);
  return check_result(code, r);
}
inline Result decompress(std::string_view container) { return decompress(as_bytes(container)); }

// vrel -z -c: the token stream alone.
inline Result lz77_compress(Bytes data) {
  vrel_result* r = nullptr;
  const int code = vrel_lz77_compress(data.data(), data.size(), &r);
  return check_result(code, r);
}

// vrel -f -c (or -9 -f): container and report of a token stream.
inline Result encode(Bytes tokens, bool most_effort = false, SplitLengths split = {}) {
  vrel_result* r = nullptr;
  const int code =
      vrel_encode(tokens.data(), tokens.size(), most_effort, split.data(), split.size(), &r);
  return check_result(code, r);
}

// vrel -f -d: token stream and report of a container.
inline Result decode(Bytes container) {
  vrel_result* r = nullptr;
  const int code = vrel_decode(container.data(), container.size(), &r);
  return check_result(code, r);
}

// vrel -z -d: the data of a token stream.
inline Result lz77_decompress(Bytes tokens) {
  vrel_result* r = nullptr;
  const int code = vrel_lz77_decompress(tokens.data(), tokens.size(), &r);
  return check_result(code, r);
}

// The library's version, "MAJOR.MINOR.PATCH".
inline std::string_view version() { return vrel_version(); }

}  // namespace vrel
