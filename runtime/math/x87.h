// The x87 instructions the math functions are built from, one inline
// function each, and the single rounding from the 80-bit format to double
// or float. None of them touches the control word: frndint rounds in
// whatever mode it finds (round to nearest at process start), and the code
// only rounds values for which the mode does not matter or any nearby
// integer will do.
#pragma once

#include <stdint.h>

// Operand constraints: "t" is st(0), "u" is st(1). An instruction that pops
// st(1) lists it as clobbered.

inline long double x87_sqrt(long double x) {
  asm("fsqrt" : "+t"(x));
  return x;
}

inline long double x87_abs(long double x) {
  asm("fabs" : "+t"(x));
  return x;
}

// sin and cos, for |x| <= pi/4 (a little more will do): there the x87
// needs no reduction of its own, which would use its 66-bit pi.
inline long double x87_sin(long double x) {
  asm("fsin" : "+t"(x));
  return x;
}

inline long double x87_cos(long double x) {
  asm("fcos" : "+t"(x));
  return x;
}

inline void x87_sincos(long double x, long double* sine, long double* cosine) {
  long double s, c;
  asm("fsincos" : "=t"(c), "=u"(s) : "0"(x));
  *sine = s;
  *cosine = c;
}

// y * log2(x).
inline long double x87_yl2x(long double y, long double x) {
  long double r;
  asm("fyl2x" : "=t"(r) : "0"(x), "u"(y) : "st(1)");
  return r;
}

// y * log2(1 + x), for |x| below 1 - sqrt(2)/2.
inline long double x87_yl2xp1(long double y, long double x) {
  long double r;
  asm("fyl2xp1" : "=t"(r) : "0"(x), "u"(y) : "st(1)");
  return r;
}

// 2^x - 1, for |x| up to 1.
inline long double x87_2xm1(long double x) {
  asm("f2xm1" : "+t"(x));
  return x;
}

// x * 2^n for an integral n.
inline long double x87_scale(long double x, long double n) {
  asm("fscale" : "+t"(x) : "u"(n));
  return x;
}

// An integer next to x, in the current rounding mode.
inline long double x87_rint(long double x) {
  asm("frndint" : "+t"(x));
  return x;
}

// The angle of (x, y): atan(y / x) in the right quadrant.
inline long double x87_patan(long double y, long double x) {
  long double r;
  asm("fpatan" : "=t"(r) : "0"(x), "u"(y) : "st(1)");
  return r;
}

// x - n*y with n = trunc(x / y), exact. fprem reduces by at most 2^63 per
// step and says so in C2 (status bit 10) while it is unfinished.
inline long double x87_prem(long double x, long double y) {
  asm("1:\n\t"
      "fprem\n\t"
      "fnstsw %%ax\n\t"
      "testw $0x400, %%ax\n\t"
      "jnz 1b"
      : "+t"(x)
      : "u"(y)
      : "eax", "cc");
  return x;
}

// The low 32 bits of an integral value. fistp rounds in the current mode,
// which cannot change a value that is already an integer.
inline uint32_t x87_integral_low_bits(long double integral) {
  int64_t n;
  asm("fistpll %0" : "=m"(n) : "t"(integral) : "st");
  return static_cast<uint32_t>(n);
}

// One rounding to the destination format: a store to memory rounds there,
// even where the compiler would keep the 80-bit value in a register.
inline double round_to_double(long double x) {
  volatile double d = x;
  return d;
}

inline float round_to_float(long double x) {
  volatile float f = x;
  return f;
}

inline bool is_nan(long double x) { return __builtin_isnan(x); }

inline bool is_infinite(long double x) { return __builtin_isinf(x); }

inline long double infinity() { return __builtin_infl(); }

// Constants rounded to the 64-bit significand.
constexpr long double LOG2_E = 0xb8aa3b295c17f0bcp-63L;
constexpr long double LN2 = 0xb17217f7d1cf79acp-64L;
constexpr long double LOG10_2 = 0x9a209a84fbcff799p-65L;
constexpr long double PI = 0xc90fdaa22168c235p-62L;
constexpr long double PI_2 = 0xc90fdaa22168c235p-63L;
