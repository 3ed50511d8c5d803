// The pseudo-random generator (published sequences, seeding rules) and the
// error texts.
#include <errno.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "harness.h"
#include "stdlib/heap.h"
#include "stdlib/rand_state.h"

using ozmos::g_rand_seeded;
using ozmos::g_rand_state;

namespace {

uint64_t read_tsc() {
  uint32_t low, high;
  asm volatile("rdtsc" : "=a"(low), "=d"(high) : : "memory");
  return (static_cast<uint64_t>(high) << 32) | low;
}

// The inverse of an odd number modulo 2^32: each Newton step doubles the
// number of correct low bits, starting from 3.
uint32_t inverse(uint32_t a) {
  uint32_t x = a;
  for (int i = 0; i < 5; ++i) x *= 2u - a * x;
  return x;
}

// Undoes the seeding's bit mix, step by step in reverse order.
uint32_t unmix(uint32_t x) {
  x ^= x >> 16;
  x *= inverse(0x846CA68Bu);
  x ^= (x >> 15) ^ (x >> 30);
  x *= inverse(0x7FEB352Du);
  x ^= x >> 16;
  return x;
}

// Whether a self-seeded state can have come from a time-stamp counter read
// between `before` and `after` and a stack address near `stack_near` (rand's
// local lies a little below its caller's): the seed is recovered from the
// first step's state, unmixed, and the known terms are removed, leaving the
// counter's low half XOR the stack address. A wrong multiplier, mixing step
// or missing term leaves a random word, which fits the window by chance in
// well under one run in a hundred; a slip confined to the low bits of a
// term XORed in hides inside the window.
bool seed_explained(uint32_t state, uint64_t before, uint64_t after, uint32_t stack_near) {
  uint32_t seed = (state - 12345u) * inverse(1103515245u);
  uint32_t mixed[2] = {unmix(seed), 0};  // a zero mix also seeds with 1
  uint32_t mixed_count = seed == 1 ? 2 : 1;
  uint32_t highs[2] = {static_cast<uint32_t>(before >> 32), static_cast<uint32_t>(after >> 32)};
  uint32_t heap = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&ozmos::g_heap_used));
  for (uint32_t m = 0; m < mixed_count; ++m) {
    for (uint32_t high : highs) {
      uint32_t low_xor_stack = mixed[m] ^ (high * 1664525u) ^ heap ^ 0x9E3779B9u;
      for (uint32_t stack = stack_near - 2048; stack != stack_near + 256; ++stack) {
        uint64_t tsc = (static_cast<uint64_t>(high) << 32) | (low_xor_stack ^ stack);
        if (tsc >= before && tsc <= after) return true;
      }
    }
  }
  return false;
}

// Must run first: nothing has seeded the generator yet.
void self_seeding() {
  harness::context("self-seeding");
  CHECK_UEQ(g_rand_state, 1);
  CHECK_EQ(g_rand_seeded, 0);
  volatile uint32_t here = 0;
  uint32_t stack_near = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&here));
  uint64_t before = read_tsc();
  int first = rand();
  uint64_t after = read_tsc();
  CHECK(seed_explained(g_rand_state, before, after, stack_near));
  CHECK(first >= 0 && first <= RAND_MAX);
  CHECK_EQ(g_rand_seeded, 1);
  // Seeded once: replaying the state after the first call repeats the second
  // result, which a fresh time-stamp seed on every call would not.
  uint32_t after_first = g_rand_state;
  int second = rand();
  int third = rand();
  g_rand_state = after_first;
  CHECK_EQ(rand(), second);
  CHECK_EQ(rand(), third);
  CHECK_EQ(g_rand_seeded, 1);
}

void published_sequences() {
  struct Sequence {
    const char* label;
    uint32_t seed;
    uint32_t count;
    int values[6];
  };
  // clang-format off
  const Sequence rows[] = {
      {"srand(1)", 1, 6, {16838, 5758, 10113, 17515, 31051, 5627}},
      {"srand(0)", 0, 6, {16838, 5758, 10113, 17515, 31051, 5627}},
      {"srand(42)", 42, 3, {19081, 17033, 15269}},
  };
  // clang-format on
  for (const Sequence& s : rows) {
    harness::context(s.label);
    g_rand_seeded = 0;
    srand(s.seed);
    CHECK_EQ(g_rand_seeded, 1);
    for (uint32_t i = 0; i < s.count; ++i) CHECK_EQ(rand(), s.values[i]);
  }
  // A second srand with the same seed restarts the sequence.
  harness::context("reseed");
  srand(42);
  rand();
  rand();
  srand(42);
  CHECK_EQ(rand(), 19081);
  CHECK_EQ(rand(), 17033);
}

// A self-seeding whose mixed value is 0 leaves the generator as srand(1)
// would: seeded, state 1. From there rand must not seed again.
void zero_mix_outcome() {
  harness::context("zero mix");
  g_rand_seeded = 1;
  g_rand_state = 1;
  CHECK_EQ(rand(), 16838);
  CHECK_UEQ(g_rand_state, 1103527590u);
}

void error_texts() {
  struct TextRow {
    int number;
    const char* text;
  };
  // clang-format off
  const TextRow rows[] = {
      {0, "ok"},        {2, "no such file"}, {22, "invalid argument"}, {38, "not implemented"},
      {12, "error"},    {-2, "error"},       {1, "error"},             {-22, "error"},
      {INT32_MIN, "error"}, {INT32_MAX, "error"},
  };
  // clang-format on
  for (const TextRow& r : rows) {
    harness::context(r.text);
    errno = 1234;
    const char* first = strerror(r.number);
    CHECK_STR(first, r.text);
    CHECK(strerror(r.number) == first);
    CHECK_EQ(errno, 1234);
  }
  errno = 0;
}

}  // namespace

int main() {
  self_seeding();
  published_sequences();
  zero_mix_outcome();
  error_texts();
  harness::context(nullptr);
  return harness::finish();
}
