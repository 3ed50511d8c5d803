// Text to 32-bit integers: strtoul and strtol.
//
// Contract: white space is tab, newline, carriage return and space only; no
// sign is accepted ('+' and '-' end the number like any non-digit); the base
// is never validated; the value wraps modulo 2^32 with nothing reported, and
// errno is never written. The end position lies after the white space and
// any prefix that was skipped, even when no digit follows: the text's start
// is stored only when nothing at all was skipped.
#include <stdint.h>
#include <stdlib.h>

namespace {

bool is_blank(unsigned char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

// The digit value of an ASCII digit or letter a-f/A-F, or -1. Nothing beyond
// 'f' is a digit, so bases above 16 read only these sixteen.
int32_t digit_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_hex_prefix(const char* p) { return p[0] == '0' && (p[1] == 'x' || p[1] == 'X'); }

}  // namespace

extern "C" {

unsigned long strtoul(const char* text, char** end, int base) {
  if (!text) {
    if (end) *end = nullptr;
    return 0;
  }
  const char* p = text;
  while (is_blank(static_cast<unsigned char>(*p))) ++p;

  if (base == 0) {
    if (is_hex_prefix(p)) {
      p += 2;
      base = 16;
    } else if (*p == '0') {
      ++p;  // the octal marker is consumed even when no digit follows it
      base = 8;
    } else {
      base = 10;
    }
  } else if (base == 16 && is_hex_prefix(p)) {
    p += 2;
  }

  uint32_t value = 0;
  for (;;) {
    int32_t d = digit_value(static_cast<unsigned char>(*p));
    // Signed comparison: a negative base accepts no digit at all.
    if (d < 0 || d >= base) break;
    value = value * static_cast<uint32_t>(base) + static_cast<uint32_t>(d);
    ++p;
  }
  if (end) *end = const_cast<char*>(p);
  return value;
}

long strtol(const char* text, char** end, int base) {
  return static_cast<long>(static_cast<int32_t>(strtoul(text, end, base)));
}

}  // extern "C"
