/* A user of the installed library: runs one mode on a file and writes what the
 * vrel command would write next to it, or prints the failure as the command
 * does (one line on standard error) and exits with the return code.
 *   consumer -c|-9|-d FILE
 *   consumer --version */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <vrel/vrel.h>

static unsigned char *read_file(const char *name, size_t *size) {
  FILE *f = fopen(name, "rb");
  unsigned char *data = NULL;
  size_t capacity = 0;
  *size = 0;
  if (f == NULL) return NULL;
  for (;;) {
    if (*size == capacity) {
      capacity = capacity ? 2 * capacity : 65536;
      data = realloc(data, capacity);
      if (data == NULL) exit(3);
    }
    const size_t got = fread(data + *size, 1, capacity - *size, f);
    if (got == 0) break;
    *size += got;
  }
  fclose(f);
  return data;
}

static void write_output(const char *input, const char *suffix, const void *data, size_t size) {
  char name[4096];
  snprintf(name, sizeof name, "%s%s", input, suffix);
  FILE *f = fopen(name, "wb");
  if (f == NULL || fwrite(data, 1, size, f) != size || fclose(f) != 0) exit(3);
}

int main(int argc, char **argv) {
  if (argc == 2 && strcmp(argv[1], "--version") == 0) {
    puts(vrel_version());
    return 0;
  }
  if (argc != 3) return 2;
  const char *mode = argv[1];
  const char *input = argv[2];
  size_t size = 0;
  unsigned char *data = read_file(input, &size);
  vrel_result *r = NULL;
  const int decompressing = strcmp(mode, "-d") == 0;
  const int code = decompressing ? vrel_decompress(data, size, &r)
                                 : vrel_compress(data, size, strcmp(mode, "-9") == 0, NULL, 0, &r);
  if (code != VREL_OK) {
    fprintf(stderr, "%s\n", vrel_result_error(r));
  } else {
    size_t n = 0;
    const unsigned char *tokens = vrel_result_tokens(r, &n);
    write_output(input, ".lz77", tokens, n);
    if (decompressing) {
      const char *report = vrel_result_report(r, &n);
      write_output(input, ".json", report, n);
      const unsigned char *restored = vrel_result_data(r, &n);
      write_output(input, ".bin", restored, n);
    } else {
      const unsigned char *container = vrel_result_container(r, &n);
      write_output(input, ".vrelz", container, n);
      const char *report = vrel_result_report(r, &n);
      write_output(input, ".json", report, n);
    }
  }
  vrel_result_free(r);
  free(data);
  return code;
}
