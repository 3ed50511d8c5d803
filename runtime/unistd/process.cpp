// Process services.
#include <unistd.h>

#include "gate.h"

using namespace ozmos;

extern "C" {

void _exit(int status) {
  gate1(sys__exit, status);
  // The kernel never comes back from this service; should it, stop here.
  for (;;) asm volatile("hlt");
}

int spawn(const char* path, char* const argv[], int n) {
  if (!path || n < 0) return -1;
  return gate3(sys_spawn, word(path), word(argv), n);
}

// The kernel takes spawn_ex's seven arguments as one record of 32-bit words.
int spawn_ex(const char* path, char* const argv[], int n, int a3, int a4, int a5, int flag) {
  if (!path || n < 0) return -1;
  uint32_t record[7] = {word(path),
                        word(argv),
                        static_cast<uint32_t>(n),
                        static_cast<uint32_t>(a3),
                        static_cast<uint32_t>(a4),
                        static_cast<uint32_t>(a5),
                        flag ? 1u : 0u};
  return gate1(sys_spawn_ex, word(record));
}

int waitpid(int pid, int* status, int options) {
  return gate3(sys_waitpid, pid, word(status), options);
}

int fd_set_inherit(int on) { return gate1(sys_fd_set_inherit, on ? 1 : 0); }

int fd_set_stdio(int a, int b, int c) { return gate3(sys_fd_set_stdio, a, b, c); }

int fd_set_nonblock(int fd, int on) { return gate3(sys_fd_set_nonblock, fd, on ? 1 : 0, 0); }

}  // extern "C"
