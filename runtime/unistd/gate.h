// The system-call gate: the only place where the runtime enters the kernel.
//
// Calling convention of the ozmos kernel: `int 0x80` with the service number
// in EAX and the arguments in EBX, ECX, EDX, ESI, EDI and EBP, in that order;
// the signed 32-bit result comes back in EAX. gateN passes exactly N
// arguments and leaves every other register as the compiler had it.
//
// A test build (OZMOS_SCRIPTED_GATE) routes every call to a scripted kernel
// in the same program, so that tests see the exact registers of each call.
#pragma once

#include <stdint.h>

namespace ozmos {

enum Service : uint32_t {
#define OZMOS_SERVICE(name, number, ...) sys_##name = number,
#include "services.def"
#undef OZMOS_SERVICE
};

#ifdef OZMOS_SCRIPTED_GATE
extern "C" int32_t ozmos_scripted_gate(uint32_t nr, uint32_t argc, uint32_t ebx, uint32_t ecx,
                                       uint32_t edx, uint32_t esi, uint32_t edi, uint32_t ebp);
inline int32_t gate0(uint32_t nr) { return ozmos_scripted_gate(nr, 0, 0, 0, 0, 0, 0, 0); }
inline int32_t gate1(uint32_t nr, uint32_t b) {
  return ozmos_scripted_gate(nr, 1, b, 0, 0, 0, 0, 0);
}
inline int32_t gate2(uint32_t nr, uint32_t b, uint32_t c) {
  return ozmos_scripted_gate(nr, 2, b, c, 0, 0, 0, 0);
}
inline int32_t gate3(uint32_t nr, uint32_t b, uint32_t c, uint32_t d) {
  return ozmos_scripted_gate(nr, 3, b, c, d, 0, 0, 0);
}
inline int32_t gate6(uint32_t nr, uint32_t b, uint32_t c, uint32_t d, uint32_t s, uint32_t di,
                     uint32_t bp) {
  return ozmos_scripted_gate(nr, 6, b, c, d, s, di, bp);
}
#else
inline int32_t gate0(uint32_t nr) {
  int32_t r;
  asm volatile("int $0x80" : "=a"(r) : "a"(nr) : "memory");
  return r;
}
inline int32_t gate1(uint32_t nr, uint32_t b) {
  int32_t r;
  asm volatile("int $0x80" : "=a"(r) : "a"(nr), "b"(b) : "memory");
  return r;
}
inline int32_t gate2(uint32_t nr, uint32_t b, uint32_t c) {
  int32_t r;
  asm volatile("int $0x80" : "=a"(r) : "a"(nr), "b"(b), "c"(c) : "memory");
  return r;
}
inline int32_t gate3(uint32_t nr, uint32_t b, uint32_t c, uint32_t d) {
  int32_t r;
  asm volatile("int $0x80" : "=a"(r) : "a"(nr), "b"(b), "c"(c), "d"(d) : "memory");
  return r;
}
// EBP cannot be an asm operand (it may be the frame pointer), so the number
// and the sixth argument travel through memory addressed by EAX.
inline int32_t gate6(uint32_t nr, uint32_t b, uint32_t c, uint32_t d, uint32_t s, uint32_t di,
                     uint32_t bp) {
  uint32_t nr_and_bp[2] = {nr, bp};
  int32_t r;
  asm volatile(
      "push %%ebp\n\t"
      "movl 4(%%eax), %%ebp\n\t"
      "movl (%%eax), %%eax\n\t"
      "int $0x80\n\t"
      "pop %%ebp"
      : "=a"(r)
      : "a"(nr_and_bp), "b"(b), "c"(c), "d"(d), "S"(s), "D"(di)
      : "memory");
  return r;
}
#endif

// Lengths handed to the kernel never exceed the largest signed 32-bit count.
inline uint32_t clamp_length(uint32_t len) { return len > 0x7FFFFFFFu ? 0x7FFFFFFFu : len; }

template <typename T>
inline uint32_t word(T* p) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
}

}  // namespace ozmos
