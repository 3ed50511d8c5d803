// Time, keyboard and memory-mapping services.
#include <unistd.h>

#include "gate.h"

using namespace ozmos;

extern "C" {

int usleep(unsigned int usec) {
  gate1(sys_usleep, usec);
  return 0;
}

unsigned int sleep(unsigned int sec) {
  gate1(sys_usleep, sec * 1000000u);
  return 0;
}

int getkey(void) { return gate0(sys_getkey); }

void* mmap(void* addr, size_t len, int prot, int flags, int fd, off_t offset) {
  if (len == 0) return reinterpret_cast<void*>(-1);
  int32_t r = gate6(sys_mmap, word(addr), len, prot, flags, fd, static_cast<uint32_t>(offset));
  return reinterpret_cast<void*>(static_cast<intptr_t>(r));
}

int munmap(void* addr, size_t len) { return gate3(sys_munmap, word(addr), len, 0); }

}  // extern "C"
