// What <math.h> defines beside its functions (the classification macros,
// HUGE_VAL, INFINITY, NAN, the M_ constants) and what <cmath> adds for C++:
// the names in std::, the float overloads and the classification functions.
#include <math.h>
#include <stdint.h>
#include <string.h>

#include <cmath>
#include <type_traits>

#include "harness.h"

namespace {

// Copying the bytes reads the representation without breaking the aliasing rules, and it tells
// apart values that compare equal, such as +0 and -0.
uint64_t bits_of(double x) {
  uint64_t b;
  memcpy(&b, &x, sizeof b);
  return b;
}

// Builds values from their encoding, so the table can name exact edges: from_bits(1) has only the
// lowest fraction bit set and is the smallest subnormal.
double from_bits(uint64_t b) {
  double x;
  memcpy(&x, &b, sizeof x);
  return x;
}

// The flags in a row are stated separately instead of being derived from kind, so each macro is
// checked on its own. The sign has its own column because comparing with zero cannot show it for
// -0 or a NaN.
void classification() {
  struct Row {
    const char* name;
    double value;
    int kind;
    bool nan, inf, finite, normal, negative;
  };
  // clang-format off
  const Row rows[] = {
      {"+0", 0.0, FP_ZERO, false, false, true, false, false},
      {"-0", -0.0, FP_ZERO, false, false, true, false, true},
      {"smallest subnormal", from_bits(1), FP_SUBNORMAL, false, false, true, false, false},
      {"largest subnormal", -from_bits(0x000FFFFFFFFFFFFFull), FP_SUBNORMAL, false, false, true, false, true},
      {"smallest normal", from_bits(0x0010000000000000ull), FP_NORMAL, false, false, true, true, false},
      {"-1", -1.0, FP_NORMAL, false, false, true, true, true},
      {"largest", from_bits(0x7FEFFFFFFFFFFFFFull), FP_NORMAL, false, false, true, true, false},
      {"+inf", HUGE_VAL, FP_INFINITE, false, true, false, false, false},
      {"-inf", -INFINITY, FP_INFINITE, false, true, false, false, true},
      {"NAN", NAN, FP_NAN, true, false, false, false, false},
      {"-NaN", from_bits(0xFFF8000000000000ull), FP_NAN, true, false, false, false, true},
  };
  // clang-format on
  for (const Row& t : rows) {
    harness::context(t.name);
    double x = t.value;
    CHECK_EQ(fpclassify(x), t.kind);
    // The macros promise only a nonzero int for true, hence the != 0; the std:: functions below
    // return bool and are compared directly.
    CHECK_EQ(isnan(x) != 0, t.nan);
    CHECK_EQ(isinf(x) != 0, t.inf);
    CHECK_EQ(isfinite(x) != 0, t.finite);
    CHECK_EQ(isnormal(x) != 0, t.normal);
    CHECK_EQ(signbit(x) != 0, t.negative);
    // The same value as a float where it fits, and in C++'s functions.
    CHECK_EQ(std::fpclassify(x), t.kind);
    CHECK_EQ(std::isnan(x), t.nan);
    CHECK_EQ(std::isinf(x), t.inf);
    CHECK_EQ(std::signbit(x), t.negative);
  }
  harness::context("float and long double");
  // 1e-40 lies below the smallest normal float, about 1.18e-38, but above the smallest subnormal,
  // about 1.4e-45. This fails if the macro widens its argument to double, where the value is
  // normal.
  CHECK_EQ(fpclassify(1e-40f), FP_SUBNORMAL);
  CHECK_EQ(fpclassify(1e-40L), FP_NORMAL);  // 80-bit range
  // isinf is true for either sign, so the last test is what shows HUGE_VALL to be positive.
  CHECK(isinf(HUGE_VALF) && isinf(HUGE_VALL) && HUGE_VALL > 0);
  CHECK(isunordered(NAN, 1.0) && !isunordered(1.0, 2.0));
  CHECK(isless(1.0, 2.0) && !isless(NAN, 2.0) && islessgreater(1.0, 2.0));
  harness::context(nullptr);
}

void constants() {
  harness::context("M_ constants round to the nearest double");
  struct Row {
    double value;
    uint64_t bits;
  };
  // The expected values are full bit patterns, so an error in the last place fails. M_PI and
  // M_PI_2 share their fraction bits and differ by one in the exponent, since halving changes
  // nothing else.
  const Row rows[] = {
      {M_PI, 0x400921FB54442D18ull},    {M_PI_2, 0x3FF921FB54442D18ull},
      {M_E, 0x4005BF0A8B145769ull},     {M_LN2, 0x3FE62E42FEFA39EFull},
      {M_SQRT2, 0x3FF6A09E667F3BCDull}, {M_LOG2E, 0x3FF71547652B82FEull},
  };
  for (const Row& t : rows) CHECK_UEQ(bits_of(t.value), t.bits);
  harness::context(nullptr);
}

void cxx_forms() {
  harness::context("<cmath> float overloads");
  // The type is checked at compile time because a missing float overload would not show in the
  // value: the argument would convert to double and could still give an equal result.
  static_assert(std::is_same_v<decltype(std::sqrt(2.0f)), float>);
  static_assert(std::is_same_v<decltype(std::pow(2.0f, 3.0f)), float>);
  static_assert(std::is_same_v<decltype(std::sqrt(2.0)), double>);
  CHECK(std::sqrt(2.0f) == sqrtf(2.0f));
  CHECK(std::sqrt(2.0) == sqrt(2.0));
  CHECK(std::pow(2.0f, 10.0f) == 1024.0f);
  // If only the integer abs were visible, -2.5 would be truncated and give 2.
  CHECK(std::abs(-2.5) == 2.5);
  CHECK(std::abs(-2.5f) == 2.5f);
  CHECK_EQ(std::abs(-3), 3);  // the integer overloads come along
  CHECK_EQ(std::abs(-3L), 3);
  // Rounding must go toward minus infinity; truncation would give zero.
  CHECK(std::floor(-0.5f) == -1.0f);
  int e = 0;
  // frexp returns a fraction in [0.5, 1), so 8 is 0.5 times 2 to the 4th. The && makes sure e is
  // read after the call has stored it.
  CHECK(std::frexp(8.0f, &e) == 0.5f && e == 4);
  harness::context(nullptr);
}

}  // namespace

int main() {
  classification();
  constants();
  cxx_forms();
  return harness::finish();
}
