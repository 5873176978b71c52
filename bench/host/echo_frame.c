/* Baseline for the start-up benchmark: reads one frame from stdin and writes
 * it back, doing nothing else. Linked with the same shared libraries as the
 * host so that only the host's own start-up work differs. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

static int read_all(unsigned char* buf, size_t n) {
  size_t got = 0;
  while (got < n) {
    ssize_t r = read(0, buf + got, n - got);
    if (r <= 0) return -1;
    got += (size_t)r;
  }
  return 0;
}

int main(void) {
  unsigned char prefix[4];
  if (read_all(prefix, 4) != 0) return 0;
  uint32_t n = (uint32_t)prefix[0] | (uint32_t)prefix[1] << 8 | (uint32_t)prefix[2] << 16 | (uint32_t)prefix[3] << 24;
  unsigned char* body = malloc(n ? n : 1);
  if (body == NULL) return 0;
  int status = 0;
  if (read_all(body, n) == 0 && (write(1, prefix, 4) != 4 || write(1, body, n) != (ssize_t)n)) status = 1;
  free(body);
  return status;
}
