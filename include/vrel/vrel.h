/* vrel: the reference model of the vrel container format, callable on bytes
 * in memory from C and C++.
 *
 * Every call runs what one mode of the vrel command runs and gives the same
 * bytes that the command writes in its files:
 *
 *   call                  command      outputs
 *   vrel_compress         -c, -9, -s   tokens (the .lz77 file), container, report (.json)
 *   vrel_decompress       -d           tokens, report, data (the restored file)
 *   vrel_lz77_compress    -z -c        tokens
 *   vrel_encode           -f -c, -9 -f container, report
 *   vrel_decode           -f -d        tokens, report
 *   vrel_lz77_decompress  -z -d        data
 *
 * The LZ77 window is 4095 bytes and the longest match 258, as in the command.
 * A split given to vrel_compress or vrel_encode is the list of block lengths
 * a split file would hold (none: split NULL and split_count 0); as with -9 and
 * -s together, the most-effort search does not use it.
 *
 * Each call returns 0 (VREL_OK) on success or one of the VREL_ERROR_ codes
 * below, and stores in *out a result that the caller releases with
 * vrel_result_free, on failure too: vrel_result_error then gives the line the
 * command prints first on standard error, without its newline (the lines it
 * adds after it name the run's files), for example
 *     <file>:<line>: <function>: Assertion `<condition>' failed.
 * for a failed check. Outputs are never partial: a failed call holds none.
 * No exception leaves a call and nothing ends the host process.
 *
 * A call runs on the calling thread alone. Calls on different data may run at
 * once on different threads; a result is only read by the accessors, so it
 * may be shared once the call returned.
 */
#ifndef VREL_VREL_H
#define VREL_VREL_H

#include <stddef.h>
#include <stdint.h>

#if defined(VREL_BUILDING_LIBRARY)
#define VREL_API __attribute__((visibility("default")))
#else
#define VREL_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Return codes. The first matches the command's exit status for the same
 * failure; the command has no status of its own for the other two. */
enum {
  VREL_OK = 0,
  /* A failed check: invalid or damaged data, a value beyond the format's
   * limits, a split length the format refuses. The command exits with 1. */
  VREL_ERROR_CHECK = 1,
  /* Out of memory. The command prints "vrel: out of memory" and exits with 1;
   * the message is the same. The value is ENOMEM's, clear of every exit
   * status the command uses. */
  VREL_ERROR_NO_MEMORY = 12,
  /* An argument the library refuses before running: out is NULL, or a NULL
   * pointer with a non-zero size or count. Like the command's usage errors
   * (status 255), nothing has run. */
  VREL_ERROR_ARGUMENT = 255
};

/* One call's outputs, or its error. */
typedef struct vrel_result vrel_result;

int vrel_compress(const unsigned char *data, size_t size, int most_effort, const uint32_t *split,
                  size_t split_count, vrel_result **out) VREL_API;
int vrel_decompress(const unsigned char *container, size_t size, vrel_result **out) VREL_API;

/* The two stages alone. */
int vrel_lz77_compress(const unsigned char *data, size_t size, vrel_result **out) VREL_API;
int vrel_encode(const unsigned char *tokens, size_t size, int most_effort, const uint32_t *split,
                size_t split_count, vrel_result **out) VREL_API;
int vrel_decode(const unsigned char *container, size_t size, vrel_result **out) VREL_API;
int vrel_lz77_decompress(const unsigned char *tokens, size_t size, vrel_result **out) VREL_API;

/* The outputs. Each gives NULL (and size 0) when the call does not produce
 * it or failed; size may be NULL. The report and the console text are also
 * terminated by a NUL byte that size does not count. The pointers stay valid
 * until vrel_result_free. */
const unsigned char *vrel_result_container(const vrel_result *r, size_t *size) VREL_API;
const unsigned char *vrel_result_tokens(const vrel_result *r, size_t *size) VREL_API;
/* The JSON report, as the command writes it in the .json file. */
const char *vrel_result_report(const vrel_result *r, size_t *size) VREL_API;
/* The restored data. */
const unsigned char *vrel_result_data(const vrel_result *r, size_t *size) VREL_API;
/* What the coding stages print on standard output, in the command's order:
 * the LZ77 compressor's statistics line, the LZ77 decompressor's "Use uninit
 * data" diagnostics (the command prints its own mode and file lines around
 * it). Empty, not NULL, after a successful call that prints nothing. */
const char *vrel_result_console(const vrel_result *r, size_t *size) VREL_API;
/* The command's message on failure; NULL on success. */
const char *vrel_result_error(const vrel_result *r) VREL_API;
/* The class of the failure, finer than the return code: "failed check",
 * "format limit" or "JSON" (all VREL_ERROR_CHECK), "memory", "argument";
 * NULL on success. */
const char *vrel_result_error_class(const vrel_result *r) VREL_API;
/* The call's return code. */
int vrel_result_code(const vrel_result *r) VREL_API;
/* Releases the result; NULL is ignored. */
void vrel_result_free(vrel_result *r) VREL_API;

/* The library's version, "MAJOR.MINOR.PATCH". */
const char *vrel_version(void) VREL_API;

#ifdef __cplusplus
}
#endif

#endif /* VREL_VREL_H */
