// Start-up, exit and environment: main is called on a 16-byte aligned stack
// with the direction flag clear and EBP zero (the end of a debugger's
// backtrace), and receives the kernel's argument vector; exit, abort, atexit
// and getenv behave as the runtime promises. The exit statuses themselves are
// checked from the host (the Lifecycle test). Built once more entered through
// junk_state_entry, which sets the direction flag and EBP beforehand.
#include <stdlib.h>
#include <string.h>

#include "harness.h"

// main is a shim that records the stack pointer, EBP and the flags exactly as
// the entry code left them and jumps on to the test's own main with the
// stack untouched; a compiled main may realign its own frame and would hide
// a misaligned call.
extern "C" {
uint32_t g_esp_at_main;
uint32_t g_ebp_at_main;
uint32_t g_eflags_at_main;
int startup_main(int argc, char** argv);
}
asm(R"(
    .text
    .globl main
    .type main, @function
main:
    movl %esp, g_esp_at_main
    movl %ebp, g_ebp_at_main
    pushfl
    popl g_eflags_at_main
    jmp startup_main
    .size main, . - main
)");

namespace {

void never_called() { harness::print("FAIL: an atexit handler ran"); }

void environment_is_empty() {
  const char* names[] = {"PATH", "HOME", "", "OZMOS"};
  for (const char* n : names) CHECK(getenv(n) == nullptr);
  CHECK(getenv(nullptr) == nullptr);
}

void atexit_registers_nothing() { CHECK_EQ(atexit(never_called), 0); }

}  // namespace

extern "C" int startup_main(int argc, char** argv) {
  // The call into main leaves its return address on a 16-byte aligned stack.
  CHECK_EQ((g_esp_at_main + 4) % 16, 0);
  constexpr uint32_t DIRECTION_FLAG = 1u << 10;
  CHECK_EQ(g_eflags_at_main & DIRECTION_FLAG, 0);
  CHECK_EQ(g_ebp_at_main, 0);
  CHECK_EQ(argc, 1);
  CHECK(argv != nullptr && argv[0] != nullptr && strlen(argv[0]) > 0);
  environment_is_empty();
  atexit_registers_nothing();
  return harness::finish();
}
