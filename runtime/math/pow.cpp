// pow: x^y = 2^(y * log2|x|), negated for a negative x and an odd integral y.
// The special cases come first, in annex F's order: a y of 0 and an x of 1
// give 1 even against a NaN; then zeros, infinities and negative bases.
#include <math.h>

#include "kernels.h"
#include "x87.h"

namespace {

enum class Integral { NO, EVEN, ODD };

Integral integral_kind(long double y) {
  if (is_infinite(y) || is_nan(y)) return Integral::NO;
  long double whole = x87_rint(y);
  if (whole != y) return Integral::NO;
  // Values from 2^64 up are even; below, the halving is exact.
  if (x87_abs(y) >= 0x1p64L) return Integral::EVEN;
  long double half = y * 0.5L;
  return x87_rint(half) == half ? Integral::EVEN : Integral::ODD;
}

long double power(long double x, long double y) {
  if (y == 0.0L || x == 1.0L) return 1.0L;
  if (is_nan(x) || is_nan(y)) return x + y;
  Integral kind = integral_kind(y);
  bool negative_x = __builtin_signbit(x);
  long double magnitude = x87_abs(x);

  if (is_infinite(y)) {
    if (magnitude == 1.0L) return 1.0L;  // (-1)^(+-inf)
    return (magnitude < 1.0L) == (y < 0.0L) ? infinity() : 0.0L;
  }
  if (magnitude == 0.0L || is_infinite(x)) {
    // 0^y and inf^y: a zero or an infinity, whose sign is x's for an odd y.
    bool large = (magnitude == 0.0L) == (y < 0.0L);
    long double result = large ? infinity() : 0.0L;
    return negative_x && kind == Integral::ODD ? -result : result;
  }
  if (negative_x && kind == Integral::NO) return (x - x) / (x - x);  // NaN

  long double result = exp2_kernel(ylog2_kernel(y, magnitude));
  return negative_x && kind == Integral::ODD ? -result : result;
}

}  // namespace

extern "C" {

double pow(double x, double y) { return round_to_double(power(x, y)); }
float powf(float x, float y) { return round_to_float(power(x, y)); }

}  // extern "C"
