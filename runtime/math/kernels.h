// The 80-bit kernels that several math files share. Each takes and gives
// long double; the public functions round their result once, to double or
// float.
#pragma once

// 2^t for any t: 0 at -inf, inf at +inf.
long double exp2_kernel(long double t);
// e^x for any x.
long double exp_kernel(long double x);
// e^x - 1, accurate also where the result is tiny.
long double expm1_kernel(long double x);
// log2(x): -inf at 0, NaN below; accurate near 1 too.
long double log2_kernel(long double x);
// y * log2(x) for x > 0, worked out in one step.
long double ylog2_kernel(long double y, long double x);
