// 64-bit division helpers that the compiler calls on i386 for `/` and `%` on
// 64-bit operands. The runtime carries its own so that programs link without
// the host's 32-bit support library.
#include <stdint.h>

namespace {

// Schoolbook binary long division, with a fast path when both operands fit
// in 32 bits (the common case for printf's digits of 32-bit values).
uint64_t divide(uint64_t n, uint64_t d, uint64_t* rem) {
  if ((n >> 32) == 0 && (d >> 32) == 0) {
    uint32_t q = static_cast<uint32_t>(n) / static_cast<uint32_t>(d);
    *rem = static_cast<uint32_t>(n) - q * static_cast<uint32_t>(d);
    return q;
  }
  if (d > n) {
    *rem = n;
    return 0;
  }
  // Divisor < 2^32: two 64-by-32 `divl` steps give the exact quotient.
  if ((d >> 32) == 0) {
    uint32_t dv = static_cast<uint32_t>(d);
    uint32_t hi = static_cast<uint32_t>(n >> 32), lo = static_cast<uint32_t>(n);
    uint32_t qhi = hi / dv, r = hi % dv, qlo;
    asm("divl %[dv]" : "=a"(qlo), "=d"(r) : "a"(lo), "d"(r), [dv] "rm"(dv));
    *rem = r;
    return (static_cast<uint64_t>(qhi) << 32) | qlo;
  }
  uint64_t q = 0, r = 0;
  for (int bit = 63; bit >= 0; --bit) {
    r = (r << 1) | ((n >> bit) & 1);
    if (r >= d) {
      r -= d;
      q |= uint64_t{1} << bit;
    }
  }
  *rem = r;
  return q;
}

}  // namespace

extern "C" {

uint64_t __udivdi3(uint64_t n, uint64_t d) {
  uint64_t r;
  return divide(n, d, &r);
}

uint64_t __umoddi3(uint64_t n, uint64_t d) {
  uint64_t r;
  divide(n, d, &r);
  return r;
}

int64_t __divdi3(int64_t n, int64_t d) {
  uint64_t un = n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
  uint64_t ud = d < 0 ? 0 - static_cast<uint64_t>(d) : static_cast<uint64_t>(d);
  uint64_t r;
  uint64_t q = divide(un, ud, &r);
  return static_cast<int64_t>((n < 0) != (d < 0) ? 0 - q : q);
}

// The combined forms the compiler uses when a quotient and its remainder
// are both needed.
uint64_t __udivmoddi4(uint64_t n, uint64_t d, uint64_t* rem) {
  uint64_t r;
  uint64_t q = divide(n, d, &r);
  if (rem) *rem = r;
  return q;
}

int64_t __divmoddi4(int64_t n, int64_t d, int64_t* rem) {
  int64_t q = __divdi3(n, d);
  if (rem)
    *rem = static_cast<int64_t>(static_cast<uint64_t>(n) -
                                static_cast<uint64_t>(q) * static_cast<uint64_t>(d));
  return q;
}

int64_t __moddi3(int64_t n, int64_t d) {
  uint64_t un = n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
  uint64_t ud = d < 0 ? 0 - static_cast<uint64_t>(d) : static_cast<uint64_t>(d);
  uint64_t r;
  divide(un, ud, &r);
  return static_cast<int64_t>(n < 0 ? 0 - r : r);
}

}  // extern "C"
