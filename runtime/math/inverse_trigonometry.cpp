// asin, acos, atan and atan2, all through fpatan, which gives the angle of
// (x, y) with annex F's answers for signed zeros and infinities. asin and
// acos take the other side as sqrt((1 - x)(1 + x)): exact factors, so no
// accuracy is lost near +-1; outside [-1, 1] the root is a NaN.
#include <math.h>

#include "x87.h"

namespace {

long double cathetus(long double x) { return x87_sqrt((1.0L - x) * (1.0L + x)); }

}  // namespace

extern "C" {

double atan2(double y, double x) { return round_to_double(x87_patan(y, x)); }
float atan2f(float y, float x) { return round_to_float(x87_patan(y, x)); }
double atan(double x) { return round_to_double(x87_patan(x, 1.0L)); }
float atanf(float x) { return round_to_float(x87_patan(x, 1.0L)); }
double asin(double x) { return round_to_double(x87_patan(x, cathetus(x))); }
float asinf(float x) { return round_to_float(x87_patan(x, cathetus(x))); }
double acos(double x) { return round_to_double(x87_patan(cathetus(x), x)); }
float acosf(float x) { return round_to_float(x87_patan(cathetus(x), x)); }

}  // extern "C"
