// Descriptor services. A wrapper refuses a null buffer with -1 before the
// gate; otherwise the kernel's result comes back unchanged.
#include <unistd.h>

#include "gate.h"

using namespace ozmos;

extern "C" {

ssize_t read(int fd, void* buf, size_t len) {
  if (!buf) return -1;
  return gate3(sys_read, fd, word(buf), clamp_length(len));
}

ssize_t write(int fd, const void* buf, size_t len) {
  if (!buf) return -1;
  return gate3(sys_write, fd, word(buf), clamp_length(len));
}

int close(int fd) { return gate1(sys_close, fd); }

off_t lseek(int fd, off_t offset, int whence) {
  return gate3(sys_lseek, fd, static_cast<uint32_t>(offset), whence);
}

int dup(int fd) { return gate1(sys_dup, fd); }

int dup2(int oldfd, int newfd) { return gate3(sys_dup2, oldfd, newfd, 0); }

int pipe(int fds[2]) {
  if (!fds) return -1;
  return gate1(sys_pipe, word(fds));
}

int mkfifo(const char* path) {
  if (!path) return -1;
  return gate1(sys_mkfifo, word(path));
}

}  // extern "C"
