// exp, exp2, log, log2, log10 and the kernels behind them and pow.
//
// 2^t is split at the nearest integer n: 2^t = 2^(t - n) * 2^n, with
// f2xm1 for the fraction (|t - n| <= 1 in any rounding mode) and fscale for
// the power. e^x first takes out n*ln2 in two parts (Cody and Waite), so the
// fraction stays exact to the last bits however large x is. The logarithms
// are fyl2x, with fyl2xp1 near 1 where x - 1 is exact and small.
#include <math.h>

#include "kernels.h"
#include "x87.h"

namespace {

// ln2 in two parts: the first has 32 significant bits, so n * LN2_HI is
// exact for every n that leaves e^x finite in 80 bits.
constexpr long double LN2_HI = 0xb17217f700000000p-64L;
constexpr long double LN2_LO = 0xd1cf79abc9e3b398p-96L;

// Where log2(1 + u) is taken with fyl2xp1: |u| below 1 - sqrt(2)/2.
constexpr long double NEAR_ONE = 0.29L;

// Beyond these, 2^t overflows or underflows in every format; clamping keeps
// fscale's count small.
constexpr long double EXP2_LIMIT = 20000.0L;

long double scaled_power(long double n, long double fraction_of_log2) {
  return x87_scale(x87_2xm1(fraction_of_log2) + 1.0L, n);
}

}  // namespace

long double exp2_kernel(long double t) {
  if (is_nan(t)) return t;
  if (t > EXP2_LIMIT) return infinity();
  if (t < -EXP2_LIMIT) return 0.0L;
  long double n = x87_rint(t);
  return scaled_power(n, t - n);
}

long double exp_kernel(long double x) {
  if (is_nan(x)) return x;
  if (x > EXP2_LIMIT) return infinity();
  if (x < -EXP2_LIMIT) return 0.0L;
  long double n = x87_rint(x * LOG2_E);
  long double r = (x - n * LN2_HI) - n * LN2_LO;
  return scaled_power(n, r * LOG2_E);
}

long double expm1_kernel(long double x) {
  long double t = x * LOG2_E;
  if (x87_abs(t) <= 1.0L) return x87_2xm1(t);
  return exp_kernel(x) - 1.0L;
}

long double ylog2_kernel(long double y, long double x) {
  long double u = x - 1.0L;
  if (x87_abs(u) < NEAR_ONE) return x87_yl2xp1(y, u);
  return x87_yl2x(y, x);
}

long double log2_kernel(long double x) { return ylog2_kernel(1.0L, x); }

extern "C" {

double exp(double x) { return round_to_double(exp_kernel(x)); }
float expf(float x) { return round_to_float(exp_kernel(x)); }
double exp2(double x) { return round_to_double(exp2_kernel(x)); }
float exp2f(float x) { return round_to_float(exp2_kernel(x)); }

double log(double x) { return round_to_double(ylog2_kernel(LN2, x)); }
float logf(float x) { return round_to_float(ylog2_kernel(LN2, x)); }
double log2(double x) { return round_to_double(log2_kernel(x)); }
float log2f(float x) { return round_to_float(log2_kernel(x)); }
double log10(double x) { return round_to_double(ylog2_kernel(LOG10_2, x)); }
float log10f(float x) { return round_to_float(ylog2_kernel(LOG10_2, x)); }

}  // extern "C"
