// Formatted output into a caller's buffer: vsnprintf, the engine behind
// snprintf, vsprintf and sprintf.
//
// Count everything, store what fits: the walk always covers the whole format
// and the result is the length of the whole output, whatever was stored. A
// character is stored only while it leaves room for the terminator, so
// nothing is written past `size` bytes and any destination with room is
// terminated. A null destination measures like a size of 0.
//
// A directive is '%', any run of the flags '-' '0' '+', a width (digits or
// '*'), a precision ('.' then digits, '*' or nothing), at most one of the
// ignored modifiers 'l' 'll' 'z', and one of the letters % c s d i u x X p.
// Every argument is one 32-bit word; there is no 64-bit or floating-point
// conversion. Any other letter prints as '%' and the letter and takes no
// argument of its own.
//
// This engine is separate from the stream engine (vfprintf), whose grammar and
// rules differ; it touches no stream and calls no string function.
#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "snbuf.h"

namespace {

constexpr char NULL_TEXT[] = "(null)";
constexpr int32_t NO_PRECISION = -1;

// The destination as the walk sees it.
struct OutBuffer {
  char* dest;
  uint32_t room;  // characters that may be stored: size - 1, or 0
  uint32_t n;     // characters produced so far; keeps counting when full
};

// Stores position n only while n < size - 1, which is "n + 1 < size" except
// where n + 1 wraps to 0 after 2^32 - 1 characters: there the sum would allow
// a store one byte before the destination.
void produce(OutBuffer& out, char c) {
  if (out.n < out.room) out.dest[out.n] = c;
  ++out.n;
}

void produce_run(OutBuffer& out, char c, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) produce(out, c);
}

void produce_bytes(OutBuffer& out, const char* bytes, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) produce(out, bytes[i]);
}

struct Directive {
  bool left;          // '-': fill after the body
  bool zero;          // '0': zero fill for integers without a precision
  bool plus;          // '+': '+' before non-negative signed values
  int32_t width;      // 0 when absent; a negative width (from '*') fills nothing
  int32_t precision;  // NO_PRECISION when absent or negative
};

// A run of decimal digits, accumulated in 32-bit arithmetic that wraps.
uint32_t read_number(const char*& f) {
  uint32_t value = 0;
  while (*f >= '0' && *f <= '9') {
    value = value * 10 + static_cast<uint32_t>(*f - '0');
    ++f;
  }
  return value;
}

// Spaces that pad `length` characters to the width.
uint32_t fill_for(const Directive& d, uint32_t length) {
  if (d.width <= 0 || static_cast<uint32_t>(d.width) <= length) return 0;
  return static_cast<uint32_t>(d.width) - length;
}

void format_text(OutBuffer& out, const Directive& d, const char* text) {
  if (!text) text = NULL_TEXT;
  // The precision taken as unsigned: absent (-1) exceeds any length. Counting
  // stops at the precision, so a bounded '%.Ns' never reads past N bytes.
  uint32_t limit = static_cast<uint32_t>(d.precision);
  uint32_t k = 0;
  while (k < limit && text[k] != '\0') ++k;
  uint32_t fill = fill_for(d, k);
  if (!d.left) produce_run(out, ' ', fill);
  produce_bytes(out, text, k);
  if (d.left) produce_run(out, ' ', fill);
}

// sign is '-', '+' or 0 for none.
void format_integer(OutBuffer& out, const Directive& d, char sign, uint32_t magnitude,
                    uint32_t base, int uppercase) {
  char digits[SNBUF_MAX_DIGITS];
  uint32_t count;
  snbuf_render_unsigned(digits, &count, magnitude, base, uppercase);
  // A precision pads with zeros but never removes the single '0' of zero.
  uint32_t zeros = 0;
  if (d.precision != NO_PRECISION && static_cast<uint32_t>(d.precision) > count) {
    zeros = static_cast<uint32_t>(d.precision) - count;
  }
  uint32_t fill = fill_for(d, (sign ? 1 : 0) + zeros + count);
  // '-' wins over '0', and any precision turns '0' off.
  bool zero_fill = d.zero && !d.left && d.precision == NO_PRECISION;
  if (!d.left && !zero_fill) produce_run(out, ' ', fill);
  if (sign) produce(out, sign);
  if (zero_fill) produce_run(out, '0', fill);
  produce_run(out, '0', zeros);
  produce_bytes(out, digits, count);
  if (d.left) produce_run(out, ' ', fill);
}

void format_pointer(OutBuffer& out, uint32_t value) {
  char digits[SNBUF_MAX_DIGITS];
  uint32_t count;
  snbuf_render_unsigned(digits, &count, value, 16, 0);
  produce(out, '0');
  produce(out, 'x');
  produce_bytes(out, digits, count);
}

}  // namespace

extern "C" int vsnprintf(char* dest, size_t size, const char* format, va_list args) {
  uint32_t limit = dest ? static_cast<uint32_t>(size) : 0;
  if (!format) {
    if (limit != 0) dest[0] = '\0';
    return 0;
  }
  OutBuffer out{dest, limit != 0 ? limit - 1 : 0, 0};

  const char* f = format;
  while (*f != '\0') {
    if (*f != '%') {
      produce(out, *f++);
      continue;
    }
    ++f;
    Directive d{false, false, false, 0, NO_PRECISION};
    for (;; ++f) {
      if (*f == '-') {
        d.left = true;
      } else if (*f == '0') {
        d.zero = true;
      } else if (*f == '+') {
        d.plus = true;
      } else {
        break;
      }
    }
    if (*f == '*') {
      d.width = va_arg(args, int32_t);
      ++f;
    } else {
      d.width = static_cast<int32_t>(read_number(f));
    }
    if (*f == '.') {
      ++f;
      int32_t precision;
      if (*f == '*') {
        precision = va_arg(args, int32_t);
        ++f;
      } else {
        precision = static_cast<int32_t>(read_number(f));
      }
      d.precision = precision < 0 ? NO_PRECISION : precision;
    }
    // One modifier at most: in "%lzd" the 'z' stands where the letter goes.
    if (*f == 'l') {
      ++f;
      if (*f == 'l') ++f;
    } else if (*f == 'z') {
      ++f;
    }
    char letter = *f;
    if (letter == '\0') break;  // an unfinished directive produces nothing
    ++f;

    switch (letter) {
      case '%': produce(out, '%'); break;
      case 'c': produce(out, static_cast<char>(va_arg(args, int32_t))); break;
      case 's': format_text(out, d, va_arg(args, const char*)); break;
      case 'd':
      case 'i': {
        int32_t value = va_arg(args, int32_t);
        if (value < 0) {
          format_integer(out, d, '-', 0u - static_cast<uint32_t>(value), 10, 0);
        } else {
          format_integer(out, d, d.plus ? '+' : 0, static_cast<uint32_t>(value), 10, 0);
        }
        break;
      }
      case 'u': format_integer(out, d, 0, va_arg(args, uint32_t), 10, 0); break;
      case 'x': format_integer(out, d, 0, va_arg(args, uint32_t), 16, 0); break;
      case 'X': format_integer(out, d, 0, va_arg(args, uint32_t), 16, 1); break;
      case 'p':
        format_pointer(out,
                       static_cast<uint32_t>(reinterpret_cast<uintptr_t>(va_arg(args, void*))));
        break;
      default:
        produce(out, '%');
        produce(out, letter);
        break;
    }
  }

  if (limit != 0) dest[out.n < limit ? out.n : limit - 1] = '\0';
  return static_cast<int>(out.n);
}
