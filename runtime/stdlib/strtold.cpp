// Text to floating point: strtold and strtod.
//
// Contract: every program gets the same bits for the same text, because the
// conversion is a fixed sequence of long double (x87 80-bit) operations, each
// rounded to that format with the processor's settings left as they are:
//   - digits enter the accumulator one at a time, A = A * 10 + digit
//     (A * 16 + digit in hexadecimal), fraction digits included;
//   - scaling is one operation per unit, never a prepared power: a decimal
//     fraction or negative exponent is a true division by ten per unit, a
//     positive decimal exponent one multiplication by ten, a hexadecimal
//     fraction one multiplication by 0.0625 per digit, a binary exponent one
//     addition A + A (up) or multiplication by 0.5 (down) per unit;
//   - each scaling takes at most 1024 steps, and exponent digits saturate at
//     4096, so no text can make the work unbounded or wrap the exponent.
// White space is bytes 9 to 13 and space. There is no octal form and no
// infinity or NaN word. When nothing converts, the end is the text pointer
// exactly as passed in and the result is +0. errno is never written.
#include <stdint.h>
#include <stdlib.h>

namespace {

constexpr uint32_t STEP_CAP = 1024;       // most steps one scaling takes
constexpr int32_t EXPONENT_LIMIT = 4096;  // exponent digits saturate here

bool is_space(unsigned char c) { return c == ' ' || (c >= 9 && c <= 13); }

bool is_decimal(unsigned char c) { return c >= '0' && c <= '9'; }

int32_t hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

uint32_t capped(uint32_t steps) { return steps < STEP_CAP ? steps : STEP_CAP; }

// At an exponent letter: an optional sign, then at least one decimal digit.
// Returns the position after the exponent and stores its value, or returns
// the letter itself (nothing consumed) with 0 when no digit is there.
const unsigned char* read_exponent(const unsigned char* letter, int32_t* exponent) {
  const unsigned char* p = letter + 1;
  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = *p == '-';
    ++p;
  }
  *exponent = 0;
  if (!is_decimal(*p)) return letter;
  int32_t e = 0;
  while (is_decimal(*p)) {
    e = e * 10 + (*p - '0');  // at most 4096 * 10 + 9: no overflow
    if (e > EXPONENT_LIMIT) e = EXPONENT_LIMIT;
    ++p;
  }
  *exponent = negative ? -e : e;
  return p;
}

// The scaling loops. The accumulator is a long double throughout, and each
// statement is one x87 operation rounded to 64 significand bits.
long double multiply_steps(long double a, long double factor, uint32_t steps) {
  for (uint32_t i = 0; i < steps; ++i) a = a * factor;
  return a;
}

long double divide_steps(long double a, long double divisor, uint32_t steps) {
  for (uint32_t i = 0; i < steps; ++i) a = a / divisor;
  return a;
}

long double double_steps(long double a, uint32_t steps) {
  for (uint32_t i = 0; i < steps; ++i) a = a + a;
  return a;
}

uint32_t magnitude(int32_t e) {
  return e < 0 ? static_cast<uint32_t>(-e) : static_cast<uint32_t>(e);
}

// The hexadecimal form, after "0x". Returns null when no digit was read.
const unsigned char* read_hex(const unsigned char* p, long double* result) {
  long double a = 0.0L;
  bool any_digit = false;
  for (int32_t d; (d = hex_value(*p)) >= 0; ++p) {
    a = a * 16.0L + static_cast<long double>(d);
    any_digit = true;
  }
  uint32_t fraction_digits = 0;
  if (*p == '.') {
    ++p;
    for (int32_t d; (d = hex_value(*p)) >= 0; ++p) {
      a = a * 16.0L + static_cast<long double>(d);
      fraction_digits = capped(fraction_digits + 1);
    }
    any_digit = any_digit || fraction_digits > 0;
  }
  if (!any_digit) return nullptr;
  a = multiply_steps(a, 0.0625L, fraction_digits);
  if (*p == 'p' || *p == 'P') {
    int32_t e;
    p = read_exponent(p, &e);
    if (e > 0) a = double_steps(a, capped(magnitude(e)));
    if (e < 0) a = multiply_steps(a, 0.5L, capped(magnitude(e)));
  }
  *result = a;
  return p;
}

// The decimal form. Returns null when neither a digit nor a '.' followed by
// a digit starts it.
const unsigned char* read_decimal(const unsigned char* p, long double* result) {
  long double a = 0.0L;
  bool fraction = false;
  if (is_decimal(*p)) {
    for (; is_decimal(*p); ++p) a = a * 10.0L + static_cast<long double>(*p - '0');
    if (*p == '.') {
      ++p;  // consumed even when no digit follows: "5." ends after the point
      fraction = is_decimal(*p);
    }
  } else if (*p == '.' && is_decimal(p[1])) {
    ++p;
    fraction = true;
  } else {
    return nullptr;
  }
  if (fraction) {
    // Every digit enters the accumulator; only the division count stops.
    uint32_t divisions = 0;
    for (; is_decimal(*p); ++p) {
      a = a * 10.0L + static_cast<long double>(*p - '0');
      divisions = capped(divisions + 1);
    }
    a = divide_steps(a, 10.0L, divisions);
  }
  if (*p == 'e' || *p == 'E') {
    int32_t e;
    p = read_exponent(p, &e);
    if (e > 0) a = multiply_steps(a, 10.0L, capped(magnitude(e)));
    if (e < 0) a = divide_steps(a, 10.0L, capped(magnitude(e)));
  }
  *result = a;
  return p;
}

}  // namespace

extern "C" {

long double strtold(const char* text, char** end) {
  if (!text) {
    if (end) *end = nullptr;
    return 0.0L;
  }
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  while (is_space(*p)) ++p;
  long double sign = 1.0L;
  if (*p == '+' || *p == '-') {
    if (*p == '-') sign = -1.0L;
    ++p;
  }
  long double a = 0.0L;
  const unsigned char* stop =
      (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) ? read_hex(p + 2, &a) : read_decimal(p, &a);
  if (!stop) {
    if (end) *end = const_cast<char*>(text);
    return 0.0L;  // +0 whatever sign was read
  }
  if (end) *end = const_cast<char*>(reinterpret_cast<const char*>(stop));
  return a * sign;  // a product, so "-0" gives negative zero
}

double strtod(const char* text, char** end) {
  // One rounding to double. The store through a volatile object forces it:
  // on the x87 a plain conversion may stay in an 80-bit register.
  volatile double rounded = static_cast<double>(strtold(text, end));
  return rounded;
}

}  // extern "C"
