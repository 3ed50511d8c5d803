// Opening files. The mode argument never reaches the kernel: EDX carries the
// flags themselves when they ask for creation, and 0 otherwise.
#include <fcntl.h>
#include <unistd.h>

#include "gate.h"

using namespace ozmos;

extern "C" {

int open(const char* path, int flags, ...) {
  if (!path) return -1;
  uint32_t edx = (flags & O_CREAT) ? static_cast<uint32_t>(flags) : 0;
  return gate3(sys_open, word(path), flags, edx);
}

int creat(const char* path, int) {
  if (!path) return -1;
  return gate3(sys_open, word(path), O_WRONLY | O_CREAT | O_TRUNC, 0);
}

// Existence only: the path is opened read-only and closed again.
int access(const char* path, int) {
  if (!path) return -1;
  int fd = gate3(sys_open, word(path), O_RDONLY, 0);
  if (fd < 0) return -1;
  gate1(sys_close, fd);
  return 0;
}

}  // extern "C"
