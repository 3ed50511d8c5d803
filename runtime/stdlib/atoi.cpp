// Text to int: atoi and atol, one and the same decimal conversion.
//
// Contract: white space is tab, newline and space only (not carriage return,
// vertical tab or form feed); one optional sign, which counts only when a
// decimal digit follows it; the value wraps modulo 2^32; errno is never
// written.
#include <stdint.h>
#include <stdlib.h>

namespace {

bool is_decimal(unsigned char c) { return c >= '0' && c <= '9'; }

int32_t decimal_to_int(const char* text) {
  if (!text) return 0;
  const char* p = text;
  while (*p == '\t' || *p == '\n' || *p == ' ') ++p;
  bool negative = false;
  if ((*p == '-' || *p == '+') && is_decimal(static_cast<unsigned char>(p[1]))) {
    negative = *p == '-';
    ++p;
  }
  uint32_t value = 0;
  while (is_decimal(static_cast<unsigned char>(*p))) {
    value = value * 10u + static_cast<uint32_t>(*p - '0');
    ++p;
  }
  return static_cast<int32_t>(negative ? 0u - value : value);
}

}  // namespace

extern "C" {

int atoi(const char* text) { return decimal_to_int(text); }

long atol(const char* text) { return decimal_to_int(text); }

}  // extern "C"
