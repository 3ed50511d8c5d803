// Number conversion: each function's white space, the end positions, wrapping
// modulo 2^32, and the exact bits of the step-by-step long double conversion.
//
// The floating-point patterns come from tests/target/derive_float_bits.py,
// which does the same steps in exact rational arithmetic, rounding each one to
// nearest-even into 64 significand bits (and the strtod result once more into
// 53), so they depend neither on the x87 nor on the compiler under test. Small
// values (0.5, 3, -150, ...) can be read off by hand; 0.1 is 1/10 correctly
// rounded, 0xCCCCCCCCCCCCCCCD * 2^-67.
#include <errno.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "harness.h"

namespace {

constexpr int ERRNO_MARK = 77;  // any value: nothing here may change it

// A row label with control and high bytes shown as \xHH, cut to fit.
const char* shown(const char* group, const char* text) {
  static char label[96];
  uint32_t n = 0;
  for (const char* g = group; *g && n < 20; ++g) label[n++] = *g;
  label[n++] = ' ';
  label[n++] = '\'';
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p && n < 84; ++p) {
    if (*p >= 32 && *p < 127) {
      label[n++] = static_cast<char>(*p);
    } else {
      const char* hex = "0123456789ABCDEF";
      label[n++] = '\\';
      label[n++] = 'x';
      label[n++] = hex[*p >> 4];
      label[n++] = hex[*p & 15];
    }
  }
  label[n++] = '\'';
  label[n] = 0;
  return label;
}

char g_not_stored[1];  // end pointers start here, so a missing store shows

void strtoul_and_strtol() {
  struct Row {
    const char* text;
    int base;
    uint32_t value;
    int32_t end;  // offset of the stored end from the text
  };
  // clang-format off
  const Row rows[] = {
      {"  42abc", 10, 42, 4},
      {"0x1F", 0, 31, 4},
      {"0x1F", 16, 31, 4},
      {"0x1F", 10, 0, 1},
      {"0X1f", 0, 31, 4},
      {"017", 0, 15, 3},
      {"08", 0, 0, 1},  // the octal '0' is consumed
      {"0", 0, 0, 1},
      {"0x", 0, 0, 2},   // the prefix is consumed even with no digit after it
      {"0xg", 16, 0, 2},
      {"0x5", 10, 0, 1},
      {"-5", 10, 0, 0},  // no sign at all
      {"+5", 10, 0, 0},
      {"   ", 10, 0, 3},  // the end lies after the white space
      {"\t\n\r 7", 10, 7, 5},
      {"\v5", 10, 0, 0},  // vertical tab and form feed are not white space here
      {"\f5", 10, 0, 0},
      {"", 10, 0, 0},
      {"4294967295", 10, 4294967295u, 10},
      {"4294967296", 10, 0, 10},
      {"4294967297", 10, 1, 10},
      {"99999999999", 10, 1215752191u, 11},
      {"123456789ab", 16, 0x456789ABu, 11},
      {"777777777777", 8, 0xFFFFFFFFu, 12},
      {"789", 8, 7, 1},
      {"1012", 2, 5, 3},
      {"ff", 36, 555, 2},
      {"g", 36, 0, 0},  // nothing beyond 'f' is a digit
      {"ff", 100, 1515, 2},
      {"11", 1, 0, 0},
      {"01", 1, 0, 1},
      {"5", -1, 0, 0},   // a negative base accepts nothing
      {"0x5", -16, 0, 0},
      {"7\xB5", 10, 7, 1},  // high bytes end the number
      {"12 3", 10, 12, 2},
  };
  // clang-format on
  for (const Row& r : rows) {
    harness::context(shown("strtoul", r.text));
    errno = ERRNO_MARK;
    char* end = g_not_stored;
    CHECK_UEQ(strtoul(r.text, &end, r.base), r.value);
    CHECK_EQ(end - r.text, r.end);
    end = g_not_stored;
    CHECK_EQ(strtol(r.text, &end, r.base), static_cast<int32_t>(r.value));
    CHECK_EQ(end - r.text, r.end);
    CHECK_UEQ(strtoul(r.text, nullptr, r.base), r.value);
    CHECK_EQ(strtol(r.text, nullptr, r.base), static_cast<int32_t>(r.value));
    CHECK_EQ(errno, ERRNO_MARK);
  }
  harness::context("strtoul null text");
  char* end = g_not_stored;
  CHECK_UEQ(strtoul(nullptr, &end, 10), 0);
  CHECK(end == nullptr);
  end = g_not_stored;
  CHECK_EQ(strtol(nullptr, &end, 0), 0);
  CHECK(end == nullptr);
  CHECK_UEQ(strtoul(nullptr, nullptr, 10), 0);
}

void atoi_and_atol() {
  struct Row {
    const char* text;
    int32_t value;
  };
  // clang-format off
  const Row rows[] = {
      {"\t\n -12x", -12},
      {"+7", 7},
      {"007", 7},
      {"12 3", 12},
      {"\r5", 0},  // carriage return, vertical tab, form feed: not white space here
      {"\v5", 0},
      {"\f5", 0},
      {"+-3", 0},
      {"-", 0},
      {"--3", 0},
      {"- 3", 0},
      {"x", 0},
      {"", 0},
      {" 0x10", 0},
      {"2147483647", 2147483647},
      {"2147483648", INT32_MIN},
      {"-2147483648", INT32_MIN},
      {"4294967301", 5},
      {"-4294967295", 1},
  };
  // clang-format on
  for (const Row& r : rows) {
    harness::context(shown("atoi", r.text));
    errno = ERRNO_MARK;
    CHECK_EQ(atoi(r.text), r.value);
    CHECK_EQ(atol(r.text), r.value);
    CHECK_EQ(errno, ERRNO_MARK);
  }
  harness::context("atoi null");
  CHECK_EQ(atoi(nullptr), 0);
  CHECK_EQ(atol(nullptr), 0);
}

void absolute_values() {
  struct Row {
    int32_t x;
    int32_t value;
  };
  const Row rows[] = {{5, 5},
                      {-5, 5},
                      {0, 0},
                      {2147483647, 2147483647},
                      {-2147483647, 2147483647},
                      {INT32_MIN, INT32_MIN}};
  for (const Row& r : rows) {
    harness::context("abs");
    CHECK_EQ(abs(r.x), r.value);
    CHECK_EQ(labs(r.x), r.value);
  }
}

// Long texts for the caps, built once.
char g_decimal_1100[1200];  // "0." 1100 zeros "1": 1101 fraction digits
char g_hex_1100[1200];      // "0x0." 1100 zeros "1"
char g_huge[4100];          // "1" 4000 zeros "e1024": beyond the format

void fill(char* dest, const char* head, char repeated, uint32_t times, const char* tail) {
  uint32_t n = 0;
  for (const char* p = head; *p; ++p) dest[n++] = *p;
  for (uint32_t i = 0; i < times; ++i) dest[n++] = repeated;
  for (const char* p = tail; *p; ++p) dest[n++] = *p;
  dest[n] = 0;
}

struct FloatBits {
  uint64_t significand;
  uint16_t sign_exponent;
};

FloatBits bits_of(long double x) {
  FloatBits b;
  memcpy(&b.significand, &x, 8);
  memcpy(&b.sign_exponent, reinterpret_cast<const char*>(&x) + 8, 2);
  return b;
}

uint64_t bits_of(double x) {
  uint64_t b;
  memcpy(&b, &x, 8);
  return b;
}

void strtold_and_strtod() {
  fill(g_decimal_1100, "0.", '0', 1100, "1");
  fill(g_hex_1100, "0x0.", '0', 1100, "1");
  fill(g_huge, "1", '0', 4000, "e1024");

  struct Row {
    const char* text;
    uint64_t significand;    // the long double: 64-bit significand ...
    uint16_t sign_exponent;  // ... and sign with 15-bit biased exponent
    uint64_t as_double;      // strtod's binary64
    int32_t end;
  };
  // clang-format off
  const Row rows[] = {
      // Values exact in both formats.
      {"  -1.5e2", 0x9600000000000000, 0xC006, 0xC062C00000000000, 8},
      {"0x1.8p1", 0xC000000000000000, 0x4000, 0x4008000000000000, 7},
      {"-0x1p-2", 0x8000000000000000, 0xBFFD, 0xBFD0000000000000, 7},
      {"0x.8", 0x8000000000000000, 0x3FFE, 0x3FE0000000000000, 4},
      {"5.", 0xA000000000000000, 0x4001, 0x4014000000000000, 2},
      {"5.e1", 0xC800000000000000, 0x4004, 0x4049000000000000, 4},
      {".5", 0x8000000000000000, 0x3FFE, 0x3FE0000000000000, 2},
      {"+.5", 0x8000000000000000, 0x3FFE, 0x3FE0000000000000, 3},
      {"1e", 0x8000000000000000, 0x3FFF, 0x3FF0000000000000, 1},
      {"1e+", 0x8000000000000000, 0x3FFF, 0x3FF0000000000000, 1},
      {"1e-x", 0x8000000000000000, 0x3FFF, 0x3FF0000000000000, 1},
      {"0x1p+", 0x8000000000000000, 0x3FFF, 0x3FF0000000000000, 3},
      {"0x1P4", 0x8000000000000000, 0x4003, 0x4030000000000000, 5},
      {"0x1.", 0x8000000000000000, 0x3FFF, 0x3FF0000000000000, 4},
      {"1E2", 0xC800000000000000, 0x4005, 0x4059000000000000, 3},
      {"012", 0xC000000000000000, 0x4002, 0x4028000000000000, 3},  // no octal form
      {"0X1A", 0xD000000000000000, 0x4003, 0x403A000000000000, 4},
      {"0xaBp0", 0xAB00000000000000, 0x4006, 0x4065600000000000, 6},
      {"\v\f7", 0xE000000000000000, 0x4001, 0x401C000000000000, 3},
      {"\t\n\r 7", 0xE000000000000000, 0x4001, 0x401C000000000000, 5},
      {"7\xB5", 0xE000000000000000, 0x4001, 0x401C000000000000, 1},
      // Negative zero: the result is a product with the sign factor.
      {"-0", 0x0000000000000000, 0x8000, 0x8000000000000000, 2},
      {"-0x0", 0x0000000000000000, 0x8000, 0x8000000000000000, 4},
      {"-0.0e5", 0x0000000000000000, 0x8000, 0x8000000000000000, 6},
      // Nothing converts: +0 whatever the sign, the end at the text itself.
      {".", 0, 0, 0, 0},
      {"0x", 0, 0, 0, 0},
      {"0x.", 0, 0, 0, 0},
      {"0x.p1", 0, 0, 0, 0},
      {"-x", 0, 0, 0, 0},
      {"-", 0, 0, 0, 0},
      {"+-1", 0, 0, 0, 0},
      {"inf", 0, 0, 0, 0},
      {"nan", 0, 0, 0, 0},
      {"  x", 0, 0, 0, 0},
      {"", 0, 0, 0, 0},
      // True divisions by ten, one per fraction digit or exponent unit.
      {"0.1", 0xCCCCCCCCCCCCCCCD, 0x3FFB, 0x3FB999999999999A, 3},
      {"1e-3", 0x83126E978D4FDF3B, 0x3FF5, 0x3F50624DD2F1A9FC, 4},
      {"0.001", 0x83126E978D4FDF3B, 0x3FF5, 0x3F50624DD2F1A9FC, 5},
      // Four divisions end one unit below the correctly rounded 10^-4 (...652C)
      // and two below four multiplications by the long double 0.1 (...652D).
      {"1e-4", 0xD1B71758E219652B, 0x3FF1, 0x3F1A36E2EB1C432D, 4},
      {"0.0001", 0xD1B71758E219652B, 0x3FF1, 0x3F1A36E2EB1C432D, 6},
      // Thirty multiplications end one unit below the correctly rounded 10^30.
      {"1e30", 0xC9F2C9CD04674EDE, 0x4062, 0x46293E5939A08CEA, 4},
      // strtod rounds the long double once: one unit below the double nearest
      // to 1.557e-9 (...1027).
      {"1557e-12", 0xD5FE113D58813400, 0x3FE1, 0x3E1ABFC227AB1026, 8},
      // Digits beyond 64 bits: every A * 10 + digit is rounded.
      {"123456789012345678901234567890", 0xC77487FB61B9F076, 0x405F, 0x45F8EE90FF6C373E, 30},
      // The 1024 cap, and exponent digits saturating instead of wrapping
      // (4294967297 would wrap to 1 in 32 bits).
      {"1e1024", 0xC976758681750C15, 0x4D48, 0x7FF0000000000000, 6},
      {"1e2000", 0xC976758681750C15, 0x4D48, 0x7FF0000000000000, 6},
      {"1e99999", 0xC976758681750C15, 0x4D48, 0x7FF0000000000000, 7},
      {"1e4294967297", 0xC976758681750C15, 0x4D48, 0x7FF0000000000000, 12},
      {"1e-1024", 0xA2A682A5DA57C0C9, 0x32B5, 0x0000000000000000, 7},
      {"1e-2000", 0xA2A682A5DA57C0C9, 0x32B5, 0x0000000000000000, 7},
      {"1e-4294967297", 0xA2A682A5DA57C0C9, 0x32B5, 0x0000000000000000, 13},
      // All 1101 fraction digits enter; only 1024 divisions follow.
      {g_decimal_1100, 0xA2A682A5DA57C0C9, 0x32B5, 0x0000000000000000, 1103},
      // Binary scaling is exact: 2^1024, 2^-1024 (a double subnormal), and
      // 1101 hex fraction digits scaled by 16^-1024 = 2^-4096.
      {"0x1p2000", 0x8000000000000000, 0x43FF, 0x7FF0000000000000, 8},
      {"0x1p-2000", 0x8000000000000000, 0x3BFF, 0x0004000000000000, 9},
      {g_hex_1100, 0x8000000000000000, 0x2FFF, 0x0000000000000000, 1105},
      // Beyond the long double range: infinity.
      {g_huge, 0x8000000000000000, 0x7FFF, 0x7FF0000000000000, 4006},
      // Beyond the double range only: the final rounding gives inf or zero.
      {"1e400", 0xDA763FC8CB9FF9E4, 0x452F, 0x7FF0000000000000, 5},
      {"-1e400", 0xDA763FC8CB9FF9E4, 0xC52F, 0xFFF0000000000000, 6},
      {"1e-400", 0x95FE7E07C91EFAFA, 0x3ACE, 0x0000000000000000, 6},
  };
  // clang-format on
  for (const Row& r : rows) {
    harness::context(shown("strtold", r.text));
    errno = ERRNO_MARK;
    char* end = g_not_stored;
    FloatBits got = bits_of(strtold(r.text, &end));
    CHECK_UEQ(got.significand, r.significand);
    CHECK_UEQ(got.sign_exponent, r.sign_exponent);
    CHECK_EQ(end - r.text, r.end);
    end = g_not_stored;
    CHECK_UEQ(bits_of(strtod(r.text, &end)), r.as_double);
    CHECK_EQ(end - r.text, r.end);
    CHECK_UEQ(bits_of(strtod(r.text, nullptr)), r.as_double);
    CHECK_EQ(errno, ERRNO_MARK);
  }

  harness::context("strtold null text");
  char* end = g_not_stored;
  FloatBits zero = bits_of(strtold(nullptr, &end));
  CHECK_UEQ(zero.significand, 0);
  CHECK_UEQ(zero.sign_exponent, 0);
  CHECK(end == nullptr);
  end = g_not_stored;
  CHECK_UEQ(bits_of(strtod(nullptr, &end)), 0);
  CHECK(end == nullptr);
}

}  // namespace

int main() {
  strtoul_and_strtol();
  atoi_and_atol();
  absolute_values();
  strtold_and_strtod();
  return harness::finish();
}
