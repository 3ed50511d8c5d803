// The buffer engine's digit routine: one unsigned 32-bit division per digit.
#include "snbuf.h"

namespace {

constexpr char LOWER_DIGITS[] = "0123456789abcdef";
constexpr char UPPER_DIGITS[] = "0123456789ABCDEF";

}  // namespace

void snbuf_render_unsigned(char* dest, uint32_t* length, uint32_t value, uint32_t base,
                           int uppercase) {
  const char* table = uppercase ? UPPER_DIGITS : LOWER_DIGITS;
  // Least significant digit first; the loop also covers a value of 0 ("0").
  uint32_t n = 0;
  for (;;) {
    uint32_t quotient = value / base;
    dest[n++] = table[value - quotient * base];
    if (value < base) break;
    value = quotient;
  }
  for (uint32_t i = 0, j = n - 1; i < j; ++i, --j) {
    char t = dest[i];
    dest[i] = dest[j];
    dest[j] = t;
  }
  *length = n;
}
