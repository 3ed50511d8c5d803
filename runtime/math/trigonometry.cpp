// sin, cos and tan. The argument is reduced to r = x - k*pi/2 with
// |r| <= pi/4 (Cody and Waite, pi/2 in four parts: the first three have 32
// significant bits, so k * part is exact for |k| < 2^32, and every
// subtraction is either exact or far from cancelling). fsin and fcos need
// no reduction of their own on that interval. Beyond |x| = 2^32 * pi/2 the
// x87 reduces by its own 66-bit pi (below 2^63; above, fprem by 2pi in 80
// bits first), and accuracy falls with |x|.
#include <math.h>

#include "x87.h"

namespace {

constexpr long double TWO_OVER_PI = 0xa2f9836e4e44152ap-64L;
constexpr long double PI_2_PART1 = 0xc90fdaa200000000p-63L;
constexpr long double PI_2_PART2 = 0x85a308d300000000p-97L;
constexpr long double PI_2_PART3 = 0x98cc517000000000p-132L;
constexpr long double PI_2_PART4 = 0xdc1cd129024e088ap-167L;
constexpr long double EXACT_REDUCTION_LIMIT = 0x1p32L * PI_2_PART1;
constexpr long double X87_SIN_LIMIT = 0x1p63L;
constexpr long double PI_4 = PI_2 * 0.5L;

struct Reduced {
  long double r;      // |r| <= pi/4, or the x87's own range for huge x
  uint32_t quadrant;  // k mod 4
};

Reduced reduce(long double x) {
  if (x87_abs(x) <= PI_4) return {x, 0};
  if (x87_abs(x) < EXACT_REDUCTION_LIMIT) {
    long double k = x87_rint(x * TWO_OVER_PI);
    long double r = x - k * PI_2_PART1;
    r -= k * PI_2_PART2;
    r -= k * PI_2_PART3;
    r -= k * PI_2_PART4;
    return {r, x87_integral_low_bits(k) & 3};
  }
  if (x87_abs(x) >= X87_SIN_LIMIT) x = x87_prem(x, 2.0L * PI);
  return {x, 0};
}

long double sine(long double x) {
  if (is_nan(x) || is_infinite(x)) return (x - x) / (x - x);
  Reduced a = reduce(x);
  switch (a.quadrant) {
    case 0: return x87_sin(a.r);
    case 1: return x87_cos(a.r);
    case 2: return -x87_sin(a.r);
    default: return -x87_cos(a.r);
  }
}

long double cosine(long double x) {
  if (is_nan(x) || is_infinite(x)) return (x - x) / (x - x);
  Reduced a = reduce(x);
  switch (a.quadrant) {
    case 0: return x87_cos(a.r);
    case 1: return -x87_sin(a.r);
    case 2: return -x87_cos(a.r);
    default: return x87_sin(a.r);
  }
}

long double tangent(long double x) {
  if (is_nan(x) || is_infinite(x)) return (x - x) / (x - x);
  Reduced a = reduce(x);
  long double s, c;
  x87_sincos(a.r, &s, &c);
  return (a.quadrant & 1) ? -c / s : s / c;
}

}  // namespace

extern "C" {

double sin(double x) { return round_to_double(sine(x)); }
float sinf(float x) { return round_to_float(sine(x)); }
double cos(double x) { return round_to_double(cosine(x)); }
float cosf(float x) { return round_to_float(cosine(x)); }
double tan(double x) { return round_to_double(tangent(x)); }
float tanf(float x) { return round_to_float(tangent(x)); }

}  // extern "C"
