// fmod and modf, both exact. fmod is fprem, which keeps x's sign; the
// cases fprem would answer differently from annex F are settled first.
#include <math.h>
#include <stdint.h>

#include "x87.h"

namespace {

long double remainder_of(long double x, long double y) {
  if (is_nan(x) || is_nan(y)) return x + y;
  if (is_infinite(x) || y == 0.0L) return __builtin_nanl("");
  if (is_infinite(y) || x == 0.0L) return x;
  return x87_prem(x, y);
}

template <typename Float>
Float with_sign_of(Float magnitude, Float x) {
  Float positive = magnitude < 0 ? -magnitude : magnitude;
  return __builtin_signbit(x) ? -positive : positive;
}

}  // namespace

extern "C" {

double fmod(double x, double y) { return round_to_double(remainder_of(x, y)); }
float fmodf(float x, float y) { return round_to_float(remainder_of(x, y)); }

double modf(double x, double* whole) {
  *whole = trunc(x);
  if (is_infinite(x)) return with_sign_of(0.0, x);
  return with_sign_of(x - *whole, x);
}

float modff(float x, float* whole) {
  *whole = truncf(x);
  if (is_infinite(x)) return with_sign_of(0.0f, x);
  return with_sign_of(static_cast<float>(x - *whole), x);
}

}  // extern "C"
