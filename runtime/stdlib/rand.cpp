// The pseudo-random generator: a 32-bit linear congruential generator whose
// results are bits 16 to 30 of the state, the same sequence as the example
// generator of the C standard for any non-zero seed. A program that never
// calls srand is seeded by its first rand from the time-stamp counter, mixed
// with a stack address and a heap address, so its sequence differs per run.
#include <stdint.h>
#include <stdlib.h>

#include "heap.h"
#include "rand_state.h"

namespace ozmos {

extern "C" {
uint32_t g_rand_state = 1;
int32_t g_rand_seeded = 0;
}

namespace {

// A bijection on 32-bit values that maps only 0 to 0 and spreads every input
// bit over the whole word.
uint32_t mix(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7FEB352Du;
  x ^= x >> 15;
  x *= 0x846CA68Bu;
  x ^= x >> 16;
  return x;
}

uint32_t address_word(const void* p) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
}

}  // namespace

}  // namespace ozmos

using namespace ozmos;

extern "C" {

void srand(unsigned int seed) {
  g_rand_seeded = 1;
  g_rand_state = seed != 0 ? seed : 1;
}

int rand(void) {
  if (g_rand_seeded == 0) {
    uint32_t low, high;
    asm volatile("rdtsc" : "=a"(low), "=d"(high));
    uint32_t stack_marker = 0;  // only its address is used
    uint32_t x = (high * 1664525u) ^ low ^ address_word(&stack_marker) ^
                 address_word(&g_heap_used) ^ 0x9E3779B9u;
    // mix() is 0 only for 0, and srand turns a 0 seed into 1.
    srand(mix(x));
  }
  g_rand_state = g_rand_state * 1103515245u + 12345u;
  return static_cast<int>((g_rand_state >> 16) & 0x7FFF);
}

}  // extern "C"
