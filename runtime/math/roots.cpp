// fabs, sqrt, cbrt and hypot. fsqrt rounds correctly to the 80-bit format,
// and the store to float rounds once more without harm (64 bits are more
// than twice float's 24 and 2). For double they are not: when the 64-bit
// root lands exactly halfway between two doubles, a second rounding to even
// could go the wrong way. The exact root is never such a halfway value, so
// fsqrt was inexact there and its C1 flag says whether it rounded up; the
// root moves one 80-bit step back towards the exact value first.
// cbrt starts from 2^(log2|x| / 3) and takes one Newton step; hypot squares
// in 80 bits, whose range holds the square of every double.
#include <math.h>

#include "kernels.h"
#include "x87.h"

namespace {

struct Extended {
  uint64_t significand;
  uint16_t sign_exponent;
};

constexpr uint64_t DOUBLE_HALFWAY_BITS = 0x400;  // the 11 bits below double's last
constexpr uint64_t BELOW_DOUBLE_MASK = 0x7FF;
constexpr uint16_t C1_ROUNDED_UP = 0x200;

long double correctly_rounded_sqrt_for_double(long double x) {
  long double root;
  uint16_t status;
  asm("fsqrt\n\tfnstsw %1" : "=t"(root), "=a"(status) : "0"(x));
  Extended e = __builtin_bit_cast(Extended, root);
  // Roots of doubles are normal doubles, so the halfway test is on the bits.
  if ((e.significand & BELOW_DOUBLE_MASK) != DOUBLE_HALFWAY_BITS) return root;
  if (status & C1_ROUNDED_UP)
    --e.significand;
  else
    ++e.significand;
  return __builtin_bit_cast(long double, e);
}

long double cube_root(long double x) {
  if (is_nan(x) || is_infinite(x) || x == 0.0L) return x;
  long double a = x87_abs(x);
  long double y = exp2_kernel(log2_kernel(a) / 3.0L);
  y -= (y * y * y - a) / (3.0L * y * y);
  return __builtin_signbit(x) ? -y : y;
}

long double hypotenuse(long double x, long double y) {
  if (is_infinite(x) || is_infinite(y)) return infinity();
  return x87_sqrt(x * x + y * y);
}

}  // namespace

extern "C" {

double fabs(double x) { return round_to_double(x87_abs(x)); }
float fabsf(float x) { return round_to_float(x87_abs(x)); }
double sqrt(double x) { return round_to_double(correctly_rounded_sqrt_for_double(x)); }
float sqrtf(float x) { return round_to_float(x87_sqrt(x)); }
double cbrt(double x) { return round_to_double(cube_root(x)); }
float cbrtf(float x) { return round_to_float(cube_root(x)); }
double hypot(double x, double y) { return round_to_double(hypotenuse(x, y)); }
float hypotf(float x, float y) { return round_to_float(hypotenuse(x, y)); }

}  // extern "C"
