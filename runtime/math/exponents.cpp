// frexp and ldexp, both exact up to ldexp's one rounding. frexp reads the
// exponent field (a subnormal is first scaled up by 2^64, exactly); ldexp is
// fscale in 80 bits, whose range holds every product of a double and a
// power of two that a double can show, so only the final store rounds.
#include <math.h>
#include <stdint.h>

#include "x87.h"

namespace {

template <typename Float, typename Bits, int FRACTION_BITS, int EXPONENT_BIAS>
Float split(Float x, int* exponent) {
  constexpr Bits EXPONENT_MASK = 2 * EXPONENT_BIAS + 1;
  *exponent = 0;
  Bits bits = __builtin_bit_cast(Bits, x);
  int field = static_cast<int>((bits >> FRACTION_BITS) & EXPONENT_MASK);
  if (field == EXPONENT_MASK || x == 0) return x;  // inf, NaN, +-0
  int adjust = 0;
  if (field == 0) {  // subnormal
    x = static_cast<Float>(x * 0x1p64);
    bits = __builtin_bit_cast(Bits, x);
    field = static_cast<int>((bits >> FRACTION_BITS) & EXPONENT_MASK);
    adjust = -64;
  }
  *exponent = field - (EXPONENT_BIAS - 1) + adjust;
  bits &= ~(EXPONENT_MASK << FRACTION_BITS);
  bits |= static_cast<Bits>(EXPONENT_BIAS - 1) << FRACTION_BITS;
  return __builtin_bit_cast(Float, bits);
}

}  // namespace

extern "C" {

double frexp(double x, int* exponent) { return split<double, uint64_t, 52, 1023>(x, exponent); }
float frexpf(float x, int* exponent) { return split<float, uint32_t, 23, 127>(x, exponent); }
double ldexp(double x, int exponent) { return round_to_double(x87_scale(x, exponent)); }
float ldexpf(float x, int exponent) { return round_to_float(x87_scale(x, exponent)); }

}  // extern "C"
