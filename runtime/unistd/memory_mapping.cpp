// Memory-mapping services.
#include <unistd.h>

#include "gate.h"

using namespace ozmos;

extern "C" {

void* mmap(void* addr, size_t len, int prot, int flags, int fd, off_t offset) {
  // A zero length is refused here with the all-ones pointer, and the kernel is not entered.
  if (len == 0) return reinterpret_cast<void*>(-1);
  int32_t r = gate6(sys_mmap, word(addr), len, prot, flags, fd, static_cast<uint32_t>(offset));
  // A kernel result of -1 becomes that same pointer.
  return reinterpret_cast<void*>(static_cast<intptr_t>(r));
}

int munmap(void* addr, size_t len) { return gate3(sys_munmap, word(addr), len, 0); }

}  // extern "C"
