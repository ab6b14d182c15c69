// The Python module `vrel`: the library's calls on bytes-like objects.
//
// Each call reads its input through the buffer protocol (contiguous, held
// for the call), releases the GIL while vrel works, and returns a Result
// whose outputs become bytes (report and console: str) when first read. A
// failure raises vrel.Error, whose text is the command's message, with the
// return code in .code and the finer class in .error_class.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vrel/vrel.h"

namespace py = pybind11;

namespace {

// The largest value of a uint32_t. Split lengths arrive as long long, so a negative or larger
// number reaches split_lengths unchanged and can be refused there.
constexpr long long kMaxSplitLength = 0xFFFFFFFFLL;

// A plain handle does no reference counting, so no destructor touches Python at process exit, when
// the interpreter may already be gone.
py::handle error_type;  // vrel.Error, kept by the module for the life of the process

// Builds the exception as an object first, because .code and .error_class can only be set on an
// instance. The caller must hold the GIL.
[[noreturn]] void raise_error(const char* message, int code, const char* error_class) {
  py::object error = error_type(message);
  error.attr("code") = code;
  error.attr("error_class") = error_class;
  // Must come before the throw: error_already_set takes over the error that is pending in the
  // interpreter at that moment.
  PyErr_SetObject(error_type.ptr(), error.ptr());
  throw py::error_already_set();
}

// A contiguous view of a bytes-like object, released with the view.
class InputBytes {
 public:
  explicit InputBytes(const py::object& object) {
    // A read-only object is accepted, since no writable view is asked for. On failure the
    // constructor throws, so the destructor does not run and nothing unobtained is released.
    if (PyObject_GetBuffer(object.ptr(), &view_, PyBUF_C_CONTIGUOUS) != 0) {
      throw py::error_already_set();
    }
  }
  // Needs the GIL, so an InputBytes must outlive any scope that releases it.
  ~InputBytes() { PyBuffer_Release(&view_); }
  // A copy would release the same view twice.
  InputBytes(const InputBytes&) = delete;
  InputBytes& operator=(const InputBytes&) = delete;
  const unsigned char* data() const { return static_cast<const unsigned char*>(view_.buf); }
  // Counts bytes, not items: a contiguous array of three 4-byte items gives 12.
  size_t size() const { return static_cast<size_t>(view_.len); }

 private:
  Py_buffer view_{};
};

// None and an empty list both give an empty vector, which the C calls receive as split_count 0.
std::vector<uint32_t> split_lengths(const std::optional<std::vector<long long>>& split) {
  std::vector<uint32_t> lengths;
  if (!split) return lengths;
  for (const long long length : *split) {
    // Without this test the cast below would wrap: -1 would become 4294967295 and 4294967296 would
    // become 0. A length of 0 passes here and is left to the library.
    if (length < 0 || length > kMaxSplitLength) {
      const std::string message = "vrel: invalid argument: split length " + std::to_string(length) +
                                  " is outside 0..4294967295";
      raise_error(message.c_str(), VREL_ERROR_ARGUMENT, "argument");
    }
    lengths.push_back(static_cast<uint32_t>(length));
  }
  return lengths;
}

struct FreeResult {
  void operator()(vrel_result* r) const noexcept { vrel_result_free(r); }
};

// Owns one C result and converts its outputs lazily. The unique_ptr makes it movable but not
// copyable, so exactly one owner frees the C result.
class Result {
 public:
  explicit Result(vrel_result* r) : result_(r) {}

  py::object container() { return bytes(vrel_result_container, container_); }
  py::object tokens() { return bytes(vrel_result_tokens, tokens_); }
  py::object data() { return bytes(vrel_result_data, data_); }
  py::object report() { return text(vrel_result_report, report_); }
  py::object console() { return text(vrel_result_console, console_); }

 private:
  using BytesGetter = const unsigned char* (*)(const vrel_result*, size_t*);
  using TextGetter = const char* (*)(const vrel_result*, size_t*);

  // An empty cache means "not read yet". An absent output is cached as None, which is not an empty
  // py::object, so the getter runs once per output and later reads return the same object. The
  // bytes are a copy and stay valid after this Result is gone.
  py::object bytes(BytesGetter get, py::object& cache) {
    if (!cache) {
      size_t size = 0;
      const unsigned char* p = get(result_.get(), &size);
      cache =
          p == nullptr ? py::none() : py::object(py::bytes(reinterpret_cast<const char*>(p), size));
    }
    return cache;
  }
  py::object text(TextGetter get, py::object& cache) {
    if (!cache) {
      size_t size = 0;
      const char* p = get(result_.get(), &size);
      // py::str decodes the text as UTF-8.
      cache = p == nullptr ? py::none() : py::object(py::str(p, size));
    }
    return cache;
  }

  std::unique_ptr<vrel_result, FreeResult> result_;
  py::object container_, tokens_, data_, report_, console_;
};

// Runs call(input, size, &result) without the GIL and wraps or raises.
template <typename Call>
Result run(const py::object& input, Call call) {
  // Declared outside the scope that releases the GIL, so the view is taken and released with the
  // GIL held, also when raise_error throws.
  InputBytes bytes(input);
  vrel_result* r = nullptr;
  int code;
  {
    // From here to the end of the scope no Python object may be touched; the call gets only raw
    // pointers and sizes. Other Python threads can run meanwhile, and the held view keeps a
    // bytearray from being resized under the call.
    py::gil_scoped_release released;
    code = call(bytes.data(), bytes.size(), &r);
  }
  // Takes ownership before the code is tested, so a failed result is freed while the exception
  // unwinds, after raise_error has copied its texts into Python objects.
  std::unique_ptr<vrel_result, FreeResult> owned(r);
  if (code != VREL_OK) {
    const char* message = vrel_result_error(r);
    const char* error_class = vrel_result_error_class(r);
    // The fallback texts serve a NULL result, for which both accessors give NULL.
    raise_error(message != nullptr ? message : "vrel: invalid argument", code,
                error_class != nullptr ? error_class : "argument");
  }
  return Result(owned.release());
}

}  // namespace

PYBIND11_MODULE(vrel, m) {
  m.doc() =
      "The reference model of the vrel container format: each call runs one mode of the vrel "
      "command on bytes in memory and gives the bytes the command writes in its files.";

  // Returns a new reference, which error_type keeps and never gives back.
  error_type = py::handle(PyErr_NewExceptionWithDoc(
      "vrel.Error",
      "A refused call: str(error) is the command's message, .code the return code "
      "(ERROR_CHECK, ERROR_NO_MEMORY, ERROR_ARGUMENT), .error_class the finer class.",
      PyExc_Exception, nullptr));
  if (!error_type) throw py::error_already_set();
  // Borrowing adds a second reference for the module's attribute, so deleting vrel.Error from the
  // module leaves error_type usable.
  m.attr("Error") = py::reinterpret_borrow<py::object>(error_type);
  m.attr("OK") = static_cast<int>(VREL_OK);
  m.attr("ERROR_CHECK") = static_cast<int>(VREL_ERROR_CHECK);
  m.attr("ERROR_NO_MEMORY") = static_cast<int>(VREL_ERROR_NO_MEMORY);
  m.attr("ERROR_ARGUMENT") = static_cast<int>(VREL_ERROR_ARGUMENT);
  m.attr("__version__") = vrel_version();

  // No constructor is bound, so Python code gets a Result only from the calls below.
  py::class_<Result>(m, "Result",
                     "One call's outputs; an output the call does not produce is None.")
      .def_property_readonly("container", &Result::container, "the container (.vrelz), bytes")
      .def_property_readonly("tokens", &Result::tokens, "the token stream (.lz77), bytes")
      .def_property_readonly("report", &Result::report, "the JSON report (.json), str")
      .def_property_readonly("data", &Result::data, "the restored data, bytes")
      .def_property_readonly("console", &Result::console,
                             "what the coding stages print on standard output, str");

  m.def(
      "compress",
      [](const py::object& data, bool most_effort, std::optional<std::vector<long long>> split) {
        // Converted before run takes the buffer and releases the GIL, because a bad length raises
        // a Python exception. The lambda may hold the vector by reference, as run finishes the
        // call before it returns.
        const std::vector<uint32_t> lengths = split_lengths(split);
        return run(data, [&](const unsigned char* p, size_t n, vrel_result** r) {
          return vrel_compress(p, n, most_effort, lengths.data(), lengths.size(), r);
        });
      },
      py::arg("data"), py::arg("most_effort") = false, py::arg("split") = py::none(),
      "vrel -c (or -9 with most_effort, -s with split lengths): container, tokens, report.");
  // The C function already has the (input, size, &result) form that run expects, so it is passed
  // without a lambda.
  m.def(
      "decompress", [](const py::object& container) { return run(container, vrel_decompress); },
      py::arg("container"), "vrel -d: tokens, report, data.");
  m.def(
      "lz77_compress", [](const py::object& data) { return run(data, vrel_lz77_compress); },
      py::arg("data"), "vrel -z -c: tokens.");
  m.def(
      "encode",
      [](const py::object& tokens, bool most_effort, std::optional<std::vector<long long>> split) {
        // The same order as in compress: lengths are checked with the GIL held, before the tokens
        // are read.
        const std::vector<uint32_t> lengths = split_lengths(split);
        return run(tokens, [&](const unsigned char* p, size_t n, vrel_result** r) {
          return vrel_encode(p, n, most_effort, lengths.data(), lengths.size(), r);
        });
      },
      py::arg("tokens"), py::arg("most_effort") = false, py::arg("split") = py::none(),
      "vrel -f -c (or -9 -f): container, report.");
  m.def(
      "decode", [](const py::object& container) { return run(container, vrel_decode); },
      py::arg("container"), "vrel -f -d: tokens, report.");
  m.def(
      "lz77_decompress", [](const py::object& tokens) { return run(tokens, vrel_lz77_decompress); },
      py::arg("tokens"), "vrel -z -d: data.");
}
