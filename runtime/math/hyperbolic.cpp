// sinh, cosh and tanh from e^x in 80 bits. Near 0, where e^x - e^-x
// would cancel, sinh and tanh take e^x - 1 from f2xm1 instead:
//   sinh x = (m + m / (m + 1)) / 2,  tanh x = m / (m + 2) with m = e^2x - 1.
// Past |x| = 45, tanh is +-1 to every format's precision.
#include <math.h>

#include "kernels.h"
#include "x87.h"

namespace {

constexpr long double TANH_SATURATES = 45.0L;

long double with_sign_of(long double magnitude, long double x) {
  return __builtin_signbit(x) ? -magnitude : magnitude;
}

long double hyperbolic_sine(long double x) {
  if (is_nan(x) || is_infinite(x) || x == 0.0L) return x;
  long double a = x87_abs(x);
  long double result;
  if (a <= 1.0L) {
    long double m = expm1_kernel(a);
    result = (m + m / (m + 1.0L)) * 0.5L;
  } else {
    long double e = exp_kernel(a);
    result = (e - 1.0L / e) * 0.5L;
  }
  return with_sign_of(result, x);
}

long double hyperbolic_cosine(long double x) {
  if (is_nan(x)) return x;
  long double e = exp_kernel(x87_abs(x));
  return (e + 1.0L / e) * 0.5L;
}

long double hyperbolic_tangent(long double x) {
  if (is_nan(x) || x == 0.0L) return x;
  long double a = x87_abs(x);
  long double result;
  if (a > TANH_SATURATES) {
    result = 1.0L;
  } else if (a <= 1.0L) {
    long double m = expm1_kernel(2.0L * a);
    result = m / (m + 2.0L);
  } else {
    result = 1.0L - 2.0L / (exp_kernel(2.0L * a) + 1.0L);
  }
  return with_sign_of(result, x);
}

}  // namespace

extern "C" {

double sinh(double x) { return round_to_double(hyperbolic_sine(x)); }
float sinhf(float x) { return round_to_float(hyperbolic_sine(x)); }
double cosh(double x) { return round_to_double(hyperbolic_cosine(x)); }
float coshf(float x) { return round_to_float(hyperbolic_cosine(x)); }
double tanh(double x) { return round_to_double(hyperbolic_tangent(x)); }
float tanhf(float x) { return round_to_float(hyperbolic_tangent(x)); }

}  // extern "C"
