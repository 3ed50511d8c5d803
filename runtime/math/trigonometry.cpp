// sin, cos and tan: the argument reduced to |r| <= pi/4 and its quadrant
// (half_pi_reduction.cpp), then fsin, fcos or fsincos on r, where they need
// no reduction of their own.
#include <math.h>

#include "half_pi_reduction.h"
#include "x87.h"

namespace {

long double sine(long double x) {
  if (is_nan(x) || is_infinite(x)) return (x - x) / (x - x);
  Reduced a = reduce_by_half_pi(x);
  switch (a.quadrant) {
    case 0: return x87_sin(a.r);
    case 1: return x87_cos(a.r);
    case 2: return -x87_sin(a.r);
    default: return -x87_cos(a.r);
  }
}

long double cosine(long double x) {
  if (is_nan(x) || is_infinite(x)) return (x - x) / (x - x);
  Reduced a = reduce_by_half_pi(x);
  switch (a.quadrant) {
    case 0: return x87_cos(a.r);
    case 1: return -x87_sin(a.r);
    case 2: return -x87_cos(a.r);
    default: return x87_sin(a.r);
  }
}

long double tangent(long double x) {
  if (is_nan(x) || is_infinite(x)) return (x - x) / (x - x);
  Reduced a = reduce_by_half_pi(x);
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
