// Bit-counting helpers that the compiler calls in 80386 code where it does
// not expand a count inline: population counts of every width
// (std::popcount, std::has_single_bit, __builtin_popcount*), trailing zeros
// and the first set bit of 64-bit values (std::countr_zero, std::countr_one,
// __builtin_ffsll) and redundant sign bits (__builtin_clrsb*). The runtime
// carries its own so that programs link without the host's 32-bit support
// library, which is built for later processors.
//
// Plain shifts and masks only: a builtin here could be compiled back into a
// call to the very helper it sits in.
#include <stdint.h>

namespace {

int popcount32(uint32_t x) {
  x = x - ((x >> 1) & 0x55555555u);
  x = (x & 0x33333333u) + ((x >> 2) & 0x33333333u);
  x = (x + (x >> 4)) & 0x0F0F0F0Fu;
  return static_cast<int>((x * 0x01010101u) >> 24);
}

// The trailing zero bits of a nonzero value, by halving the search.
int ctz32(uint32_t x) {
  int n = 0;
  for (int width = 16; width > 0; width >>= 1) {
    const uint32_t low_mask = (uint32_t{1} << width) - 1;
    if ((x & low_mask) == 0) {
      n += width;
      x >>= width;
    }
  }
  return n;
}

// The leading zero bits of a nonzero value.
int clz32(uint32_t x) {
  int n = 0;
  for (int width = 16; width > 0; width >>= 1) {
    if ((x >> (32 - width)) == 0) {
      n += width;
      x <<= width;
    }
  }
  return n;
}

uint32_t low_half(uint64_t x) { return static_cast<uint32_t>(x); }
uint32_t high_half(uint64_t x) { return static_cast<uint32_t>(x >> 32); }

}  // namespace

extern "C" {

int __popcountsi2(uint32_t x) { return popcount32(x); }

int __popcountdi2(uint64_t x) { return popcount32(low_half(x)) + popcount32(high_half(x)); }

// The compiler leaves a zero argument undefined; it gives 64 here.
int __ctzdi2(uint64_t x) {
  if (low_half(x) != 0) return ctz32(low_half(x));
  if (high_half(x) != 0) return 32 + ctz32(high_half(x));
  return 64;
}

// One more than the index of the lowest set bit, or 0 for zero.
int __ffsdi2(uint64_t x) { return x == 0 ? 0 : __ctzdi2(x) + 1; }

// How many bits after the sign bit equal it.
int __clrsbsi2(int32_t x) {
  const uint32_t magnitude = static_cast<uint32_t>(x < 0 ? ~x : x);
  return magnitude == 0 ? 31 : clz32(magnitude) - 1;
}

int __clrsbdi2(int64_t x) {
  const uint64_t magnitude = static_cast<uint64_t>(x < 0 ? ~x : x);
  if (high_half(magnitude) != 0) return clz32(high_half(magnitude)) - 1;
  if (low_half(magnitude) != 0) return 31 + clz32(low_half(magnitude));
  return 63;
}

}  // extern "C"
