// <sys/mman.h> against the real mmap service (outside a script the calls
// reach ozrun): its constants map memory the program can use, MAP_FAILED is
// what a length of 0 gives, and a mapping without MAP_PRIVATE is refused
// with the kernel's own negative value. And <alloca.h>: stack memory that
// is gone when its function returns.
#include <alloca.h>
#include <stdint.h>
#include <string.h>
#include <sys/mman.h>

#include "harness.h"

namespace {

bool refused(void* p) { return reinterpret_cast<uintptr_t>(p) >= 0xFFFFF001u; }

void anonymous_mapping() {
  harness::context("anonymous read-write mapping");
  const size_t size = 3 * 4096;
  auto* p = static_cast<uint8_t*>(
      mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  CHECK(p != MAP_FAILED && !refused(p));
  if (p == MAP_FAILED || refused(p)) return;
  bool zero = true;
  for (size_t i = 0; i < size; ++i) zero = zero && p[i] == 0;
  CHECK(zero);
  memset(p, 0x5A, size);
  CHECK_EQ(p[size - 1], 0x5A);
  CHECK_EQ(munmap(p, size), 0);

  harness::context("refusals");
  CHECK(mmap(nullptr, 0, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0) == MAP_FAILED);
  // Without MAP_PRIVATE the kernel says EINVAL, and the wrapper hands its
  // -22 back as an address.
  void* shared = mmap(nullptr, 4096, PROT_READ, MAP_ANONYMOUS, -1, 0);
  CHECK_EQ(reinterpret_cast<intptr_t>(shared), -22);
#ifdef MAP_SHARED
  CHECK(false);  // no shared mappings exist
#endif
  harness::context(nullptr);
}

// Each call takes 16 KiB of stack; a thousand calls fit only if every one
// gives its block back on return.
__attribute__((noinline)) uint32_t fill_on_stack(uint32_t seed) {
  constexpr uint32_t SIZE = 16384;
  auto* block = static_cast<volatile uint8_t*>(alloca(SIZE));
  for (uint32_t i = 0; i < SIZE; ++i) block[i] = static_cast<uint8_t>(seed + i);
  uint32_t sum = 0;
  for (uint32_t i = 0; i < SIZE; i += 1024) sum += block[i];
  return sum;
}

void stack_allocation() {
  harness::context("alloca");
  uint32_t total = 0;
  for (uint32_t k = 0; k < 1000; ++k) total += fill_on_stack(k);
  uint32_t want = 0;
  for (uint32_t k = 0; k < 1000; ++k)
    for (uint32_t i = 0; i < 16384; i += 1024) want += static_cast<uint8_t>(k + i);
  CHECK_UEQ(total, want);
  void* a = alloca(100);
  void* b = alloca(100);
  auto distance = reinterpret_cast<uintptr_t>(a) > reinterpret_cast<uintptr_t>(b)
                      ? reinterpret_cast<uintptr_t>(a) - reinterpret_cast<uintptr_t>(b)
                      : reinterpret_cast<uintptr_t>(b) - reinterpret_cast<uintptr_t>(a);
  CHECK(distance >= 100);
  harness::context(nullptr);
}

}  // namespace

int main() {
  anonymous_mapping();
  stack_allocation();
  return harness::finish();
}
