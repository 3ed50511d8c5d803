// The stream printf engine: formats straight onto a FILE, piece by piece.
//
// Grammar of a directive: '%', an optional width ('*' or digits), an
// optional precision ('.' then '*' or digits; a bare '.' is 0), an optional
// length ('l' changes nothing, 'll' makes d i u x p 64-bit, taken as two
// argument words, low half first), and one of % c s d i u x p. There are no
// flags: any other byte in the letter's place is printed as '%' and itself.
//
// There is no output buffer. Each piece (a literal byte, a padding space,
// the sign, '0', 'x', a precision zero, the digit run, a string's body) is
// one file_write_bytes call, and the first refused piece ends the call with
// -1. A format starting exactly "%c" on descriptor 1 sends the console a
// 4-byte control packet (0xFF and the low bytes of the first three
// arguments) instead of a character; the packet is not counted.
//
// This engine shares no code with the buffer printf engine; the same format
// can print differently there.
#include <stdarg.h>
#include <string.h>

#include "file.h"

namespace {

// Divides v by a base of at most 16 in place and returns the remainder: two
// 32-bit divisions, the high word first, its remainder carried into the low
// word's (so the second quotient fits in 32 bits). This keeps the general
// 64-bit division out of every program that prints.
uint32_t divide_by_base(uint64_t& v, uint32_t base) {
  uint32_t hi = static_cast<uint32_t>(v >> 32), lo = static_cast<uint32_t>(v);
  uint32_t q_hi = hi / base, rem = hi % base, q_lo;
  asm("divl %[base]" : "=a"(q_lo), "=d"(rem) : "a"(lo), "d"(rem), [base] "rm"(base));
  v = (static_cast<uint64_t>(q_hi) << 32) | q_lo;
  return rem;
}

constexpr char LOWER_DIGITS[] = "0123456789abcdef";
constexpr char NULL_TEXT[] = "(null)";
constexpr int32_t NO_PRECISION = -1;
// 2^64 - 1 has 20 decimal digits.
constexpr uint32_t MAX_DIGITS = 20;

struct Directive {
  int32_t width;      // 0 when absent; negative pads nothing
  int32_t precision;  // NO_PRECISION when absent
  bool wide;          // 'll'
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Digits accumulate in 32-bit arithmetic with no upper limit, so a long run
// wraps; a wrapped negative value behaves like a negative '*' value.
int32_t read_number(const char*& p) {
  uint32_t v = 0;
  while (is_digit(*p)) v = v * 10 + static_cast<uint32_t>(*p++ - '0');
  return static_cast<int32_t>(v);
}

int put(FILE* stream, const void* bytes, uint32_t n) { return file_write_bytes(stream, bytes, n); }

// `count` single-byte writes of `byte`.
int put_repeated(FILE* stream, char byte, int64_t count) {
  for (int64_t i = 0; i < count; ++i)
    if (put(stream, &byte, 1) != 0) return -1;
  return 0;
}

// Returns the bytes written, or -1.
int64_t put_string(FILE* stream, const char* s, const Directive& d) {
  if (!s) s = NULL_TEXT;
  // strlen, not a count bounded by the precision as in the buffer engine:
  // its null-page rule makes a pointer from 1 to 4095 an empty text that is
  // never read, which the buffer engine would read.
  uint32_t n = strlen(s);
  if (d.precision >= 0 && static_cast<uint32_t>(d.precision) < n)
    n = static_cast<uint32_t>(d.precision);
  int64_t pad = static_cast<int64_t>(d.width) - n;
  if (pad < 0) pad = 0;
  if (put_repeated(stream, ' ', pad) != 0) return -1;
  if (n > 0 && put(stream, s, n) != 0) return -1;
  return pad + n;
}

// Returns the bytes written, or -1.
int64_t put_integer(FILE* stream, uint64_t magnitude, bool negative, bool pointer, uint32_t base,
                    const Directive& d) {
  char digits[MAX_DIGITS];
  uint32_t ndigits = 0;
  // Built least significant first from the end of the scratch area.
  do {
    digits[MAX_DIGITS - 1 - ndigits++] = LOWER_DIGITS[divide_by_base(magnitude, base)];
  } while (magnitude != 0);

  int64_t zeros = d.precision > static_cast<int32_t>(ndigits) ? d.precision - ndigits : 0;
  int64_t body = (negative ? 1 : 0) + (pointer ? 2 : 0) + zeros + ndigits;
  int64_t pad = d.width - body;
  if (pad < 0) pad = 0;

  if (put_repeated(stream, ' ', pad) != 0) return -1;
  if (negative && put(stream, "-", 1) != 0) return -1;
  if (pointer && (put(stream, "0", 1) != 0 || put(stream, "x", 1) != 0)) return -1;
  if (put_repeated(stream, '0', zeros) != 0) return -1;
  if (put(stream, digits + MAX_DIGITS - ndigits, ndigits) != 0) return -1;
  return pad + body;
}

// A 64-bit argument is two 32-bit words, the low half first.
uint64_t take_unsigned(va_list& args, bool wide) {
  uint32_t low = va_arg(args, uint32_t);
  if (!wide) return low;
  uint32_t high = va_arg(args, uint32_t);
  return (static_cast<uint64_t>(high) << 32) | low;
}

bool starts_console_packet(const FILE* stream, const char* format) {
  return stream->kind == STREAM_FD && stream->fd == 1 && format[0] == '%' && format[1] == 'c';
}

}  // namespace

extern "C" int vfprintf(FILE* stream, const char* format, va_list args) {
  if (!stream || !format) return -1;
  const char* p = format;
  if (starts_console_packet(stream, p)) {
    uint8_t packet[4] = {0xFF, 0, 0, 0};
    for (int i = 1; i < 4; ++i) packet[i] = static_cast<uint8_t>(va_arg(args, int));
    if (put(stream, packet, 4) != 0) return -1;
    p += 2;
  }

  uint32_t count = 0;
  while (*p) {
    if (*p != '%') {
      if (put(stream, p, 1) != 0) return -1;
      ++count;
      ++p;
      continue;
    }
    ++p;
    if (!*p) break;

    Directive d = {0, NO_PRECISION, false};
    if (*p == '*') {
      d.width = va_arg(args, int32_t);
      ++p;
    } else {
      d.width = read_number(p);
    }
    if (*p == '.') {
      ++p;
      if (*p == '*') {
        d.precision = va_arg(args, int32_t);
        ++p;
      } else {
        d.precision = read_number(p);
      }
      if (d.precision < 0) d.precision = NO_PRECISION;
    }
    if (*p == 'l') {
      ++p;
      if (*p == 'l') {
        d.wide = true;
        ++p;
      }
    }
    // A format ending inside a directive prints nothing for it.
    if (!*p) break;

    char letter = *p++;
    int64_t written;
    switch (letter) {
      case '%': written = put(stream, "%", 1) == 0 ? 1 : -1; break;
      case 'c': {
        uint8_t byte = static_cast<uint8_t>(va_arg(args, int));
        written = put(stream, &byte, 1) == 0 ? 1 : -1;
        break;
      }
      case 's': written = put_string(stream, va_arg(args, const char*), d); break;
      case 'd':
      case 'i': {
        int64_t v = d.wide ? static_cast<int64_t>(take_unsigned(args, true))
                           : static_cast<int64_t>(va_arg(args, int32_t));
        // 0 - value in unsigned arithmetic gives the full magnitude of the
        // most negative values.
        uint64_t magnitude = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
        written = put_integer(stream, magnitude, v < 0, false, 10, d);
        break;
      }
      case 'u':
        written = put_integer(stream, take_unsigned(args, d.wide), false, false, 10, d);
        break;
      case 'x':
        written = put_integer(stream, take_unsigned(args, d.wide), false, false, 16, d);
        break;
      case 'p':
        written = put_integer(stream, take_unsigned(args, d.wide), false, true, 16, d);
        break;
      default: {
        // Everything between '%' and the letter is dropped.
        written = put(stream, "%", 1) == 0 && put(stream, &letter, 1) == 0 ? 2 : -1;
        break;
      }
    }
    if (written < 0) return -1;
    count += static_cast<uint32_t>(written);
  }
  return static_cast<int>(count);
}
