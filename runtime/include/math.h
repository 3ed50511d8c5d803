/* Mathematics on the x87. Each function is worked out in the x87's 80-bit
 * format and rounded once to double or float, so most results are within
 * one unit in the last place (ulp) of the exact value; runtime/README.md
 * gives the measured bound of every function. sqrt, fabs, floor, ceil,
 * trunc, round, fmod, modf, frexp and ldexp are exact (correctly rounded).
 * Special values (signed zeros, infinities, NaNs, domain errors) follow
 * ISO C's annex F. Nothing is reported beyond the result: errno is never
 * written (math_errhandling is 0) and the floating-point control word is
 * never changed. sin, cos and tan reduce their argument by pi/2 exactly
 * enough for every finite argument. */
#ifndef OZMOS_MATH_H
#define OZMOS_MATH_H

#ifdef __cplusplus
extern "C" {
#endif

#define HUGE_VAL (__builtin_huge_val())
#define HUGE_VALF (__builtin_huge_valf())
#define HUGE_VALL (__builtin_huge_vall())
#define INFINITY (__builtin_inff())
#define NAN (__builtin_nanf(""))

#define FP_NAN 0
#define FP_INFINITE 1
#define FP_ZERO 2
#define FP_SUBNORMAL 3
#define FP_NORMAL 4

/* errno is never set and no exception is meant to be read. */
#define MATH_ERRNO 1
#define MATH_ERREXCEPT 2
#define math_errhandling 0

/* The x87 evaluates float and double in its 80-bit format. */
typedef long double float_t;
typedef long double double_t;

#define fpclassify(x) __builtin_fpclassify(FP_NAN, FP_INFINITE, FP_NORMAL, FP_SUBNORMAL, FP_ZERO, x)
#define isnan(x) __builtin_isnan(x)
#define isinf(x) __builtin_isinf_sign(x)
#define isfinite(x) __builtin_isfinite(x)
#define isnormal(x) __builtin_isnormal(x)
#define signbit(x) __builtin_signbit(x)
#define isgreater(x, y) __builtin_isgreater(x, y)
#define isgreaterequal(x, y) __builtin_isgreaterequal(x, y)
#define isless(x, y) __builtin_isless(x, y)
#define islessequal(x, y) __builtin_islessequal(x, y)
#define islessgreater(x, y) __builtin_islessgreater(x, y)
#define isunordered(x, y) __builtin_isunordered(x, y)

#define M_E 2.7182818284590452354
#define M_LOG2E 1.4426950408889634074
#define M_LOG10E 0.43429448190325182765
#define M_LN2 0.69314718055994530942
#define M_LN10 2.30258509299404568402
#define M_PI 3.14159265358979323846
#define M_PI_2 1.57079632679489661923
#define M_PI_4 0.78539816339744830962
#define M_1_PI 0.31830988618379067154
#define M_2_PI 0.63661977236758134308
#define M_2_SQRTPI 1.12837916709551257390
#define M_SQRT2 1.41421356237309504880
#define M_SQRT1_2 0.70710678118654752440

/* |x|. */
double fabs(double x);
float fabsf(float x);
/* The square root, correctly rounded (fsqrt); NaN below -0. */
double sqrt(double x);
float sqrtf(float x);
/* The cube root; the sign of x. */
double cbrt(double x);
float cbrtf(float x);
/* sqrt(x*x + y*y) without overflow on the way; +inf when either is infinite, even with a NaN. */
double hypot(double x, double y);
float hypotf(float x, float y);

/* The largest integer not above x. */
double floor(double x);
float floorf(float x);
/* The smallest integer not below x. */
double ceil(double x);
float ceilf(float x);
/* x without its fraction. */
double trunc(double x);
float truncf(float x);
/* The nearest integer, halves away from zero. */
double round(double x);
float roundf(float x);
/* x - n*y for the integer n that trunc(x/y) gives, exactly; NaN for y 0 or x infinite. */
double fmod(double x, double y);
float fmodf(float x, float y);
/* The fraction of x, with its integer part stored in *whole; both carry x's sign. */
double modf(double x, double *whole);
float modff(float x, float *whole);
/* x as m * 2^*exponent with 0.5 <= |m| < 1; 0, infinities and NaN come back with *exponent 0. */
double frexp(double x, int *exponent);
float frexpf(float x, int *exponent);
/* x * 2^exponent, rounded once. */
double ldexp(double x, int exponent);
float ldexpf(float x, int exponent);

/* e^x, 2^x. */
double exp(double x);
float expf(float x);
double exp2(double x);
float exp2f(float x);
/* Logarithms to base e, 2 and 10: -inf at +-0, NaN below. */
double log(double x);
float logf(float x);
double log2(double x);
float log2f(float x);
double log10(double x);
float log10f(float x);
/* x^y, with every special case of annex F (pow(x, 0) and pow(1, y) are 1 even for NaN). */
double pow(double x, double y);
float powf(float x, float y);

/* Trigonometric functions of radians. */
double sin(double x);
float sinf(float x);
double cos(double x);
float cosf(float x);
double tan(double x);
float tanf(float x);
/* Their inverses: asin and acos NaN outside [-1, 1]; atan2 the angle of (x, y) in [-pi, pi]. */
double asin(double x);
float asinf(float x);
double acos(double x);
float acosf(float x);
double atan(double x);
float atanf(float x);
double atan2(double y, double x);
float atan2f(float y, float x);

/* Hyperbolic functions. */
double sinh(double x);
float sinhf(float x);
double cosh(double x);
float coshf(float x);
double tanh(double x);
float tanhf(float x);

#ifdef __cplusplus
}
#endif

#endif
