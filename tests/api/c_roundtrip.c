/* A C translation unit on the public header: compress, decompress, compare. */
#include <string.h>

#include "vrel/vrel.h"

/* Compresses and restores the data through the C API and returns 0 if it comes back equal, 1 if a
   call fails and 2 if the bytes differ. */
int vrel_test_c_roundtrip(const unsigned char *data, size_t size);

int vrel_test_c_roundtrip(const unsigned char *data, size_t size) {
  /* Both start as NULL because done frees both, even when the first call fails. */
  vrel_result *packed = NULL;
  vrel_result *restored = NULL;
  size_t container_size = 0;
  size_t data_size = 0;
  const unsigned char *container;
  const unsigned char *back;
  int status = 1;
  if (vrel_compress(data, size, 0, NULL, 0, &packed) != VREL_OK) goto done;
  container = vrel_result_container(packed, &container_size);
  if (vrel_decompress(container, container_size, &restored) != VREL_OK) goto done;
  back = vrel_result_data(restored, &data_size);
  /* Sizes are compared first, so memcmp never reads past the shorter buffer. */
  status = data_size == size && memcmp(back, data, size) == 0 ? 0 : 2;
done:
  vrel_result_free(packed);
  vrel_result_free(restored);
  return status;
}
