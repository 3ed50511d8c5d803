// The runtime's 64-bit division helpers, which i386 code calls for `/` and
// `%` on 64-bit operands: known quotients and remainders, every path (both
// halves small, a 32-bit divisor, a wide divisor), signs, and the combined
// forms.
#include <stdint.h>

#include "harness.h"

extern "C" {
uint64_t __udivdi3(uint64_t, uint64_t);
uint64_t __umoddi3(uint64_t, uint64_t);
int64_t __divdi3(int64_t, int64_t);
int64_t __moddi3(int64_t, int64_t);
uint64_t __udivmoddi4(uint64_t, uint64_t, uint64_t*);
int64_t __divmoddi4(int64_t, int64_t, int64_t*);
}

namespace {

void unsigned_division() {
  struct Row {
    uint64_t n, d, q, r;
  };
  const Row rows[] = {
      {0, 7, 0, 0},
      {100, 7, 14, 2},
      {0xFFFFFFFFFFFFFFFFull, 10, 1844674407370955161ull, 5},
      {0xFFFFFFFFFFFFFFFFull, 16, 0x0FFFFFFFFFFFFFFFull, 15},
      {0x123456789ABCDEF0ull, 0xFFFFFFFFull, 0x12345678ull, 0xACF13568ull},
      {0xFFFFFFFFFFFFFFFFull, 0x100000000ull, 0xFFFFFFFFull, 0xFFFFFFFFull},
      {0xFFFFFFFFFFFFFFFFull, 0xFFFFFFFFFFFFFFFFull, 1, 0},
      {0x8000000000000000ull, 0x8000000000000001ull, 0, 0x8000000000000000ull},
      {10000000000000000000ull, 3000000000000ull, 3333333, 1000000000000ull},
      {5, 0x100000000ull, 0, 5},
  };
  for (const Row& r : rows) {
    CHECK_UEQ(__udivdi3(r.n, r.d), r.q);
    CHECK_UEQ(__umoddi3(r.n, r.d), r.r);
    uint64_t rem = 0;
    CHECK_UEQ(__udivmoddi4(r.n, r.d, &rem), r.q);
    CHECK_UEQ(rem, r.r);
    CHECK_UEQ(__udivmoddi4(r.n, r.d, nullptr), r.q);
  }
}

void signed_division() {
  struct Row {
    int64_t n, d, q, r;
  };
  const Row rows[] = {
      {7, 2, 3, 1},
      {-7, 2, -3, -1},
      {7, -2, -3, 1},
      {-7, -2, 3, -1},
      {INT64_MIN, 1, INT64_MIN, 0},
      {INT64_MIN, 10, -922337203685477580ll, -8},
      {-10000000000ll, 3, -3333333333ll, -1},
      // A wide divisor with each sign combination.
      {-0x123456789ABCDEFll, 0x100000001ll, -0x1234567ll, -0x88888888ll},
      {0x123456789ABCDEFll, -0x100000001ll, -0x1234567ll, 0x88888888ll},
      {-0x123456789ABCDEFll, -7, 0x299C335CCF668Fll, -6},
      // INT64_MIN as either operand: its magnitude does not fit a signed
      // value, and the one quotient out of range (by -1) wraps to itself.
      {INT64_MIN, -1, INT64_MIN, 0},
      {INT64_MIN, INT64_MIN, 1, 0},
      {INT64_MAX, INT64_MIN, 0, INT64_MAX},
      {-1, INT64_MIN, 0, -1},
      {INT64_MIN, INT64_MAX, -1, -1},
      {INT64_MIN, 0x100000000ll, -0x80000000ll, 0},
  };
  for (const Row& r : rows) {
    CHECK_EQ(__divdi3(r.n, r.d), r.q);
    CHECK_EQ(__moddi3(r.n, r.d), r.r);
    int64_t rem = 0;
    CHECK_EQ(__divmoddi4(r.n, r.d, &rem), r.q);
    CHECK_EQ(rem, r.r);
    CHECK_EQ(__divmoddi4(r.n, r.d, nullptr), r.q);  // the remainder is optional
  }
}

}  // namespace

int main() {
  unsigned_division();
  signed_division();
  return harness::finish();
}
