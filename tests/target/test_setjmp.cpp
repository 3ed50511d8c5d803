// setjmp and longjmp: the value each setjmp return sees, jumps across
// several frames, and the callee-saved registers and the stack pointer put
// back as they were at setjmp, even when the frames in between changed
// them all.
#include <setjmp.h>
#include <stdint.h>

#include "harness.h"

namespace {

jmp_buf g_env;
volatile int g_depth_reached;

void descend(int depth, int value);
// Called through a pointer, so each level is a real call with its frame.
void (*volatile g_descend)(int, int) = descend;

void descend(int depth, int value) {
  volatile char frame[64];
  frame[0] = static_cast<char>(depth);
  g_depth_reached = depth + frame[0] - frame[0];
  if (depth == 0) longjmp(g_env, value);
  g_descend(depth - 1, value);
}

void values_and_frames() {
  struct Row {
    int value;
    int depth;
    int seen;
  };
  const Row rows[] = {{1, 0, 1}, {7, 3, 7}, {0, 10, 1}, {-5, 50, -5}, {0x7FFFFFFF, 1, 0x7FFFFFFF}};
  for (const Row& t : rows) {
    harness::context("longjmp value through frames");
    volatile int times = 0;
    int r = setjmp(g_env);
    times = times + 1;
    if (times == 1) {
      CHECK_EQ(r, 0);
      descend(t.depth, t.value);
      CHECK(false);  // never reached
    }
    CHECK_EQ(times, 2);
    CHECK_EQ(r, t.seen);
    CHECK_EQ(g_depth_reached, 0);
  }
  harness::context(nullptr);
}

// Clobbers every callee-saved register (and the stack pointer, by a frame)
// and then jumps back.
__attribute__((noinline)) void scramble_and_jump() {
  asm volatile(
      "movl $0x11111111, %%ebx\n\t"
      "movl $0x22222222, %%esi\n\t"
      "movl $0x33333333, %%edi\n\t"
      "movl $0x44444444, %%ebp\n\t"
      "subl $256, %%esp\n\t"
      "pushl $3\n\t"
      "pushl %0\n\t"
      "call longjmp"
      :
      : "i"(&g_env[0])
      : "ebx", "esi", "edi", "memory");
}

struct Registers {
  uint32_t ebx, esi, edi, ebp, esp;
};

// Where the asm below keeps what it sees: fixed addresses, since no
// caller-saved register survives the calls in between.
Registers g_before, g_after;

// setjmp with known values in the callee-saved registers, a longjmp from
// a function that scrambles them, and the registers read right after the
// second return. All in one asm block, so the compiler holds nothing in
// them around it.
__attribute__((noinline)) int registers_after_longjmp() {
  int r;
  asm volatile(
      "pushl %%ebp\n\t"
      "movl %%esp, %P1+16\n\t"
      "movl $0xB0B0B0B0, %%ebx\n\t"
      "movl $0x5151515A, %%esi\n\t"
      "movl $0xD1D1D1D1, %%edi\n\t"
      "movl $0xEBEBEBEB, %%ebp\n\t"
      "movl %%ebx, %P1\n\t"
      "movl %%esi, %P1+4\n\t"
      "movl %%edi, %P1+8\n\t"
      "movl %%ebp, %P1+12\n\t"
      "pushl %3\n\t"
      "call setjmp\n\t"
      "addl $4, %%esp\n\t"
      "testl %%eax, %%eax\n\t"
      "jnz 1f\n\t"
      "call %P4\n\t"
      "1:\n\t"
      "movl %%ebx, %P2\n\t"
      "movl %%esi, %P2+4\n\t"
      "movl %%edi, %P2+8\n\t"
      "movl %%ebp, %P2+12\n\t"
      "movl %%esp, %P2+16\n\t"
      "popl %%ebp\n\t"
      : "=a"(r)
      : "i"(&g_before), "i"(&g_after), "i"(&g_env[0]), "i"(scramble_and_jump)
      : "ebx", "ecx", "edx", "esi", "edi", "memory", "cc");
  return r;
}

void registers_restored() {
  harness::context("callee-saved registers and esp");
  CHECK_EQ(registers_after_longjmp(), 3);
  const Registers& before = g_before;
  const Registers& after = g_after;
  CHECK_UEQ(after.ebx, before.ebx);
  CHECK_UEQ(after.esi, before.esi);
  CHECK_UEQ(after.edi, before.edi);
  CHECK_UEQ(after.ebp, before.ebp);
  CHECK_UEQ(after.esp, before.esp);
  harness::context(nullptr);
}

// Locals the compiler keeps in registers across the setjmp call survive a
// longjmp when they did not change after setjmp.
__attribute__((noinline)) int sum_with_register_locals(int seed) {
  int a = seed * 3, b = seed * 5 + 1, c = seed ^ 0x55, d = seed - 9;
  jmp_buf env;
  volatile int pass = 0;
  if (setjmp(env) == 0) {
    pass = 1;
    longjmp(env, 1);
  }
  return a + b + c + d + pass;
}

void register_locals() {
  harness::context("locals in registers");
  for (int seed = -3; seed < 40; seed += 7) {
    int want = seed * 3 + seed * 5 + 1 + (seed ^ 0x55) + seed - 9 + 1;
    CHECK_EQ(sum_with_register_locals(seed), want);
  }
  harness::context(nullptr);
}

}  // namespace

int main() {
  values_and_frames();
  registers_restored();
  register_locals();
  return harness::finish();
}
