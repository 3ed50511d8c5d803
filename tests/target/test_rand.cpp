// The pseudo-random generator (published sequences, seeding rules) and the
// error texts.
#include <errno.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "harness.h"
#include "stdlib/rand_state.h"

using ozmos::g_rand_seeded;
using ozmos::g_rand_state;

namespace {

// Must run first: nothing has seeded the generator yet.
void self_seeding() {
  harness::context("self-seeding");
  CHECK_UEQ(g_rand_state, 1);
  CHECK_EQ(g_rand_seeded, 0);
  int first = rand();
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
  struct sequence {
    const char* label;
    uint32_t seed;
    uint32_t count;
    int values[6];
  };
  const sequence rows[] = {
      {"srand(1)", 1, 6, {16838, 5758, 10113, 17515, 31051, 5627}},
      {"srand(0)", 0, 6, {16838, 5758, 10113, 17515, 31051, 5627}},
      {"srand(42)", 42, 3, {19081, 17033, 15269}},
  };
  for (const sequence& s : rows) {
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
  struct text_row {
    int number;
    const char* text;
  };
  const text_row rows[] = {
      {0, "ok"},        {2, "no such file"}, {22, "invalid argument"}, {38, "not implemented"},
      {12, "error"},    {-2, "error"},       {1, "error"},             {-22, "error"},
      {INT32_MIN, "error"}, {INT32_MAX, "error"},
  };
  for (const text_row& r : rows) {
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
