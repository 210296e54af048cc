/* Preloaded into a program under test, kills it at a chosen call: TAVRIN_TEST_CRASH_AT="name:n"
 * ends the process with SIGKILL just before its n-th call of `name` (posix_fallocate, pwrite,
 * ftruncate, fdatasync or rename), as a crash or a power cut at that moment would. Every other call
 * passes through unchanged. Test code only: nothing of the product loads it. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

static int crash_due(const char* name) {
  static int counts[8];
  static const char* const names[] = {"posix_fallocate", "pwrite", "ftruncate", "fdatasync", "rename"};
  const char* at = getenv("TAVRIN_TEST_CRASH_AT");
  if (at == NULL) return 0;
  const char* colon = strchr(at, ':');
  if (colon == NULL || (size_t)(colon - at) != strlen(name) || strncmp(at, name, strlen(name)) != 0) return 0;
  for (int i = 0; i < 5; ++i) {
    if (strcmp(names[i], name) == 0) return ++counts[i] == atoi(colon + 1);
  }
  return 0;
}

static void crash_if_due(const char* name) {
  if (crash_due(name)) kill(getpid(), SIGKILL);
}

#define NEXT(type, name, params) ((type(*) params)dlsym(RTLD_NEXT, name))

int posix_fallocate(int fd, off_t offset, off_t len) {
  crash_if_due("posix_fallocate");
  return NEXT(int, "posix_fallocate", (int, off_t, off_t))(fd, offset, len);
}
int posix_fallocate64(int fd, off_t offset, off_t len) {
  crash_if_due("posix_fallocate");
  return NEXT(int, "posix_fallocate64", (int, off_t, off_t))(fd, offset, len);
}
ssize_t pwrite(int fd, const void* buf, size_t count, off_t offset) {
  crash_if_due("pwrite");
  return NEXT(ssize_t, "pwrite", (int, const void*, size_t, off_t))(fd, buf, count, offset);
}
ssize_t pwrite64(int fd, const void* buf, size_t count, off_t offset) {
  crash_if_due("pwrite");
  return NEXT(ssize_t, "pwrite64", (int, const void*, size_t, off_t))(fd, buf, count, offset);
}
int ftruncate(int fd, off_t length) {
  crash_if_due("ftruncate");
  return NEXT(int, "ftruncate", (int, off_t))(fd, length);
}
int ftruncate64(int fd, off_t length) {
  crash_if_due("ftruncate");
  return NEXT(int, "ftruncate64", (int, off_t))(fd, length);
}
int fdatasync(int fd) {
  crash_if_due("fdatasync");
  return NEXT(int, "fdatasync", (int))(fd);
}
int rename(const char* from, const char* to) {
  crash_if_due("rename");
  return NEXT(int, "rename", (const char*, const char*))(from, to);
}
