// floor, ceil, trunc and round, exactly and without the rounding mode: the
// fraction bits are cleared in the value's own bits, and floor, ceil and
// round then step by one where the fraction called for it (exact, since
// such values are below 2^52 or 2^23). Zeros keep their sign, and so do
// results that come to zero (ceil(-0.5) is -0); infinities and NaNs come
// back as they are.
#include <math.h>
#include <stdint.h>

namespace {

template <typename Float, typename Bits, int FRACTION_BITS, int EXPONENT_BIAS>
Float truncated(Float x) {
  Bits bits = __builtin_bit_cast(Bits, x);
  constexpr int EXPONENT_MASK = 2 * EXPONENT_BIAS + 1;
  int exponent = static_cast<int>((bits >> FRACTION_BITS) & EXPONENT_MASK) - EXPONENT_BIAS;
  if (exponent >= FRACTION_BITS) return x;  // integral already, or inf or NaN
  constexpr Bits SIGN = Bits{1} << (sizeof(Bits) * 8 - 1);
  if (exponent < 0) return __builtin_bit_cast(Float, static_cast<Bits>(bits & SIGN));
  Bits fraction = (Bits{1} << (FRACTION_BITS - exponent)) - 1;
  return __builtin_bit_cast(Float, static_cast<Bits>(bits & ~fraction));
}

double truncated(double x) { return truncated<double, uint64_t, 52, 1023>(x); }
float truncated(float x) { return truncated<float, uint32_t, 23, 127>(x); }

template <typename Float>
Float floored(Float x) {
  Float t = truncated(x);
  return (x < 0 && t != x) ? static_cast<Float>(t - 1) : t;
}

template <typename Float>
Float ceiled(Float x) {
  Float t = truncated(x);
  return (x > 0 && t != x) ? static_cast<Float>(t + 1) : t;
}

// Halves go away from zero. x - t is exact: it is x's own fraction.
template <typename Float>
Float rounded(Float x) {
  Float t = truncated(x);
  Float fraction = static_cast<Float>(x - t);
  if (fraction >= static_cast<Float>(0.5)) return static_cast<Float>(t + 1);
  if (fraction <= static_cast<Float>(-0.5)) return static_cast<Float>(t - 1);
  return t;
}

}  // namespace

extern "C" {

double trunc(double x) { return truncated(x); }
float truncf(float x) { return truncated(x); }
double floor(double x) { return floored(x); }
float floorf(float x) { return floored(x); }
double ceil(double x) { return ceiled(x); }
float ceilf(float x) { return ceiled(x); }
double round(double x) { return rounded(x); }
float roundf(float x) { return rounded(x); }

}  // extern "C"
