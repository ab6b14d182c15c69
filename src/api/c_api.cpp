// The C functions of vrel/vrel.h over the in-memory runs of api/runs.h.
//
// A result owns the run's outputs. When there is no memory even for a result,
// *out gets one static result that says so; vrel_result_free knows it.
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "runs.h"
#include "vrel/vrel.h"

// Callers see only the opaque declaration in vrel.h and go through the accessors. The code is
// derived from outputs.outcome by code_of; the outcome is kept too, since it is finer.
struct vrel_result {
  int code = VREL_OK;
  vrel::api::RunOutputs outputs;  // outputs.error: the message on failure
};

namespace {

using vrel::api::Outcome;
using vrel::api::RunOutputs;

// Runs during static initialization, so the message is already stored when memory runs out later.
vrel_result make_out_of_memory_result() {
  vrel_result result;
  result.code = VREL_ERROR_NO_MEMORY;
  result.outputs.outcome = Outcome::kNoMemory;
  result.outputs.error = vrel::api::out_of_memory_message();
  return result;
}

// Shared by all calls and threads, so it must not be changed after initialization. Its address is
// how vrel_result_free recognizes it.
vrel_result out_of_memory_result = make_out_of_memory_result();

// Three outcomes fold into VREL_ERROR_CHECK; vrel_result_error_class still tells them apart
// through the stored outcome.
int code_of(Outcome outcome) {
  switch (outcome) {
    case Outcome::kDone:
      return VREL_OK;
    case Outcome::kArgument:
      return VREL_ERROR_ARGUMENT;
    case Outcome::kNoMemory:
      return VREL_ERROR_NO_MEMORY;
    case Outcome::kFailedCheck:
    case Outcome::kFormatLimit:
    case Outcome::kJson:
      break;
  }
  return VREL_ERROR_CHECK;
}

// The common end of each call with a non-NULL out: it sets *out on every path and returns the same
// code that the result holds.
int hand_over(RunOutputs&& outputs, vrel_result** out) noexcept {
  const int code = code_of(outputs.outcome);
  // Drops the run's outputs and uses the static result, so reporting the shortage needs no new
  // result.
  if (code == VREL_ERROR_NO_MEMORY) {
    *out = &out_of_memory_result;
    return code;
  }
  // Plain new would throw, and an exception leaving this noexcept function would end the host
  // process.
  vrel_result* result = new (std::nothrow) vrel_result;
  if (result == nullptr) {
    *out = &out_of_memory_result;
    return VREL_ERROR_NO_MEMORY;
  }
  result->code = code;
  // Moving hands the output strings over without copying them; the accessors' pointers then refer
  // to this result's own strings.
  result->outputs = std::move(outputs);
  *out = result;
  return code;
}

// Reports an argument error without starting a run.
int refuse(const char* message, vrel_result** out) noexcept {
  RunOutputs outputs;
  outputs.outcome = Outcome::kArgument;
  try {
    outputs.error = message;
  } catch (...) {
    // Copying the message may itself run out of memory. hand_over then gives the static result,
    // and the caller sees VREL_ERROR_NO_MEMORY instead of VREL_ERROR_ARGUMENT.
    outputs.outcome = Outcome::kNoMemory;
  }
  return hand_over(std::move(outputs), out);
}

// A pointer may be NULL only with a size of 0.
bool present(const void* pointer, size_t size) { return pointer != nullptr || size == 0; }

// With size 0 the pointer is ignored, so NULL gives an ordinary empty view.
std::string_view bytes(const unsigned char* data, size_t size) {
  return size == 0 ? std::string_view()
                   : std::string_view(reinterpret_cast<const char*>(data), size);
}

// The count is in lengths, not bytes: an array of two uint32_t values has count 2.
vrel::api::SplitLengths lengths(const uint32_t* split, size_t count) {
  return count == 0 ? vrel::api::SplitLengths() : vrel::api::SplitLengths(split, count);
}

// The member pointer picks which optional output to read. An output that was produced but is empty
// gives a non-NULL pointer with size 0, while one not produced gives NULL. The code is not tested:
// a failed run starts from fresh outputs and sets only the error and outcome.
const unsigned char* output(const vrel_result* r,
                            std::optional<std::string> vrel::api::RunOutputs::*member,
                            size_t* size) {
  const std::optional<std::string>* value = r != nullptr ? &(r->outputs.*member) : nullptr;
  if (value == nullptr || !value->has_value()) {
    if (size != nullptr) *size = 0;
    return nullptr;
  }
  if (size != nullptr) *size = (*value)->size();
  // c_str guarantees the NUL after the last byte: for "ab" the size is 2 and three bytes are
  // readable.
  return reinterpret_cast<const unsigned char*>((*value)->c_str());
}

}  // namespace

extern "C" {

int vrel_compress(const unsigned char* data, size_t size, int most_effort, const uint32_t* split,
                  size_t split_count, vrel_result** out) {
  // Without out there is nowhere to put a result or message, so the return code is the only
  // report.
  if (out == nullptr) return VREL_ERROR_ARGUMENT;
  // NULL with size 0 goes on as empty input; NULL with size 5 is refused. When data and split are
  // both wrong, data is the one reported.
  if (!present(data, size))
    return refuse("vrel: invalid argument: data is NULL, size is not 0", out);
  if (!present(split, split_count)) {
    return refuse("vrel: invalid argument: split is NULL, split_count is not 0", out);
  }
  // The run functions are noexcept and turn failures into an outcome, so no exception crosses the
  // C boundary here.
  return hand_over(
      vrel::api::run_compress(bytes(data, size), most_effort != 0, lengths(split, split_count)),
      out);
}

int vrel_decompress(const unsigned char* container, size_t size, vrel_result** out) {
  if (out == nullptr) return VREL_ERROR_ARGUMENT;
  if (!present(container, size)) {
    return refuse("vrel: invalid argument: container is NULL, size is not 0", out);
  }
  return hand_over(vrel::api::run_decompress(bytes(container, size)), out);
}

int vrel_lz77_compress(const unsigned char* data, size_t size, vrel_result** out) {
  if (out == nullptr) return VREL_ERROR_ARGUMENT;
  if (!present(data, size))
    return refuse("vrel: invalid argument: data is NULL, size is not 0", out);
  return hand_over(vrel::api::run_lz77_compress(bytes(data, size)), out);
}

// The result holds the container and report only; the caller's tokens are not handed back, so
// vrel_result_tokens gives NULL.
int vrel_encode(const unsigned char* tokens, size_t size, int most_effort, const uint32_t* split,
                size_t split_count, vrel_result** out) {
  if (out == nullptr) return VREL_ERROR_ARGUMENT;
  if (!present(tokens, size)) {
    return refuse("vrel: invalid argument: tokens is NULL, size is not 0", out);
  }
  if (!present(split, split_count)) {
    return refuse("vrel: invalid argument: split is NULL, split_count is not 0", out);
  }
  return hand_over(
      vrel::api::run_encode(bytes(tokens, size), most_effort != 0, lengths(split, split_count)),
      out);
}

// Stops at the tokens and report; unlike vrel_decompress it leaves the restored data unset.
int vrel_decode(const unsigned char* container, size_t size, vrel_result** out) {
  if (out == nullptr) return VREL_ERROR_ARGUMENT;
  if (!present(container, size)) {
    return refuse("vrel: invalid argument: container is NULL, size is not 0", out);
  }
  return hand_over(vrel::api::run_decode(bytes(container, size)), out);
}

int vrel_lz77_decompress(const unsigned char* tokens, size_t size, vrel_result** out) {
  if (out == nullptr) return VREL_ERROR_ARGUMENT;
  if (!present(tokens, size)) {
    return refuse("vrel: invalid argument: tokens is NULL, size is not 0", out);
  }
  return hand_over(vrel::api::run_lz77_decompress(bytes(tokens, size)), out);
}

const unsigned char* vrel_result_container(const vrel_result* r, size_t* size) {
  return output(r, &RunOutputs::container, size);
}

const unsigned char* vrel_result_tokens(const vrel_result* r, size_t* size) {
  return output(r, &RunOutputs::tokens, size);
}

const char* vrel_result_report(const vrel_result* r, size_t* size) {
  return reinterpret_cast<const char*>(output(r, &RunOutputs::report, size));
}

const unsigned char* vrel_result_data(const vrel_result* r, size_t* size) {
  return output(r, &RunOutputs::data, size);
}

// Console text is a plain string, not an optional, so an empty one cannot show whether the call
// failed. The code is tested instead.
const char* vrel_result_console(const vrel_result* r, size_t* size) {
  if (r == nullptr || r->code != VREL_OK) {
    if (size != nullptr) *size = 0;
    return nullptr;
  }
  if (size != nullptr) *size = r->outputs.console.size();
  return r->outputs.console.c_str();
}

// NULL comes back for success and for a NULL result alike; vrel_result_code tells the two apart.
const char* vrel_result_error(const vrel_result* r) {
  return r == nullptr || r->code == VREL_OK ? nullptr : r->outputs.error.c_str();
}

const char* vrel_result_error_class(const vrel_result* r) {
  return r == nullptr || r->code == VREL_OK ? nullptr : vrel::api::outcome_name(r->outputs.outcome);
}

// A NULL result reads as VREL_ERROR_ARGUMENT, the code a call returns when out is NULL.
int vrel_result_code(const vrel_result* r) { return r == nullptr ? VREL_ERROR_ARGUMENT : r->code; }

void vrel_result_free(vrel_result* r) {
  // The static result did not come from new, so deleting it would be undefined behaviour. Deleting
  // NULL does nothing.
  if (r != &out_of_memory_result) delete r;
}

const char* vrel_version(void) { return VREL_VERSION; }

}  // extern "C"
