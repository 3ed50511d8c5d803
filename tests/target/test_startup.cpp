// Start-up, exit and environment: main receives the kernel's argument
// vector; exit, abort, atexit and getenv behave as the runtime promises.
// The exit statuses themselves are checked from the host (layout tests).
#include <stdlib.h>
#include <string.h>

#include "harness.h"

namespace {

void never_called() { harness::print("FAIL: an atexit handler ran"); }

void environment_is_empty() {
  const char* names[] = {"PATH", "HOME", "", "OZMOS"};
  for (const char* n : names) CHECK(getenv(n) == nullptr);
  CHECK(getenv(nullptr) == nullptr);
}

void atexit_registers_nothing() { CHECK_EQ(atexit(never_called), 0); }

}  // namespace

int main(int argc, char** argv) {
  CHECK_EQ(argc, 1);
  CHECK(argv != nullptr && argv[0] != nullptr && strlen(argv[0]) > 0);
  environment_is_empty();
  atexit_registers_nothing();
  return harness::finish();
}
