/* A preloaded library that kills its process with SIGKILL at one step of the
 * transmit journal, so a test can stop the built host exactly there and see
 * what the next run makes of it.
 *
 * The steps are the file-system calls that make a journal entry durable or
 * remove it: fsync (of an entry or of its folder), rename and unlink of a
 * path under a folder named "lotes-enviados". ORVO_KILL_AT_STEP=N kills the
 * process right before the Nth such call of the run; every step seen is
 * appended to the file ORVO_KILL_STEPS_LOG (when set) as "N call path", so
 * the driver can tell how many steps a run has and what each one is. */
#define _GNU_SOURCE  // NOLINT(bugprone-reserved-identifier): glibc's switch for RTLD_NEXT
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static int steps = 0;

static void step(const char* call, const char* path) {
  if (path == NULL || strstr(path, "lotes-enviados") == NULL) return;
  ++steps;
  const char* log = getenv("ORVO_KILL_STEPS_LOG");
  if (log != NULL) {
    int fd = open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd >= 0) {
      char line[4200];
      // NOLINTNEXTLINE(clang-analyzer-security.insecureAPI.DeprecatedOrUnsafeBufferHandling): bounded by sizeof
      int n = snprintf(line, sizeof line, "%d %s %s\n", steps, call, path);
      if (n > 0) (void)!write(fd, line, (size_t)n < sizeof line ? (size_t)n : sizeof line - 1);
      close(fd);
    }
  }
  const char* at = getenv("ORVO_KILL_AT_STEP");
  if (at != NULL && atoi(at) == steps) kill(getpid(), SIGKILL);
}

int fsync(int fd) {
  static int (*real)(int) = NULL;
  if (real == NULL) real = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
  char link[64], path[4096];
  // NOLINTNEXTLINE(clang-analyzer-security.insecureAPI.DeprecatedOrUnsafeBufferHandling): bounded by sizeof
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, path, sizeof path - 1);
  if (n > 0) {
    path[n] = '\0';
    step("fsync", path);
  }
  return real(fd);
}

// The interposed definitions keep libc's own parameter names.
int rename(const char* __old, const char* __new) {  // NOLINT(bugprone-reserved-identifier)
  static int (*real)(const char*, const char*) = NULL;
  if (real == NULL) real = (int (*)(const char*, const char*))dlsym(RTLD_NEXT, "rename");
  step("rename", __new);
  return real(__old, __new);
}

int unlink(const char* __name) {  // NOLINT(bugprone-reserved-identifier)
  static int (*real)(const char*) = NULL;
  if (real == NULL) real = (int (*)(const char*))dlsym(RTLD_NEXT, "unlink");
  step("unlink", __name);
  return real(__name);
}
