/* What GCC 12's libstdc++ (linked into the release statically) asks of a
 * newer glibc than the oldest one the release runs on. The build machine's
 * libstdc++ was made against glibc 2.36; linked against an older one these
 * two symbols would be missing, so the executable defines them itself. Only
 * the release links this file: every other build uses the build machine's
 * own glibc and libstdc++.
 *
 *   __libc_single_threaded (glibc 2.32): when it is non-zero, libstdc++ skips
 *     the atomic operations of reference counts. Always 0 here, which means
 *     "take them": correct in any process, a little slower at worst.
 *   arc4random (glibc 2.36): std::random_device's default source. Served by
 *     getrandom (glibc 2.25), which blocks only until the kernel's pool is
 *     first seeded at boot. */
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/random.h>
#include <unistd.h>

char __libc_single_threaded = 0;

/* A kernel without getrandom (before 3.17) still has /dev/urandom. */
static int read_urandom(void* buffer, size_t size) {
  int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  ssize_t got;
  do got = read(fd, buffer, size);
  while (got < 0 && errno == EINTR);
  close(fd);
  return got == (ssize_t)size ? 0 : -1;
}

uint32_t arc4random(void) {
  uint32_t value;
  ssize_t got;
  do got = getrandom(&value, sizeof value, 0);
  while (got < 0 && errno == EINTR);
  if (got == (ssize_t)sizeof value) return value;
  if (read_urandom(&value, sizeof value) == 0) return value;
  /* No source of randomness at all: continuing would hand out predictable
   * numbers. */
  abort();
}
