// The scanning engine: one forward pass over the format and the input.
//
// Contract:
//   - Directives are '%', an optional '*' (suppression), a width that is read
//     and ignored, and one of the letters d i x X u c s %; no length
//     modifiers. Any other letter ends the scan.
//   - White space differs by place: white space in the format matches any
//     run (none included) of tab, newline and space in the input; integers
//     and 's' skip spaces and tabs only; 'c' and '%' skip nothing; an 's'
//     word ends at NUL, space, tab or newline.
//   - Integers are read here, not through strtol: one optional sign, base
//     10, 16 or (for 'i') the prefix-chosen one, wrapping modulo 2^32.
//   - The result counts the conversions that stored a value. A failure ends
//     the scan with the count so far; nothing stored is undone and the input
//     cursor never moves back. errno is never written.
// The input, format and destination pointers are trusted, except that a null
// 's' destination consumes its word and stores nothing.
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>

namespace {

bool is_format_space(unsigned char c) { return c == '\t' || c == '\n' || c == ' '; }

bool is_word_end(unsigned char c) { return c == 0 || c == ' ' || c == '\t' || c == '\n'; }

bool is_decimal(unsigned char c) { return c >= '0' && c <= '9'; }

const unsigned char* skip_blanks(const unsigned char* in) {
  while (*in == ' ' || *in == '\t') ++in;
  return in;
}

// The value of a digit in `base` (8, 10 or 16), or -1.
int32_t digit_in(unsigned char c, uint32_t base) {
  int32_t d = -1;
  if (is_decimal(c))
    d = c - '0';
  else if (base == 16 && c >= 'a' && c <= 'f')
    d = c - 'a' + 10;
  else if (base == 16 && c >= 'A' && c <= 'F')
    d = c - 'A' + 10;
  return d >= 0 && static_cast<uint32_t>(d) < base ? d : -1;
}

// Reads digits of `base` at *in, modulo 2^32. Returns false when there is
// none; the cursor moves past the digits read and stops at the first other
// byte.
bool read_digits(const unsigned char** in, uint32_t base, uint32_t* value) {
  const unsigned char* p = *in;
  uint32_t v = 0;
  for (int32_t d; (d = digit_in(*p, base)) >= 0; ++p) v = v * base + static_cast<uint32_t>(d);
  if (p == *in) return false;
  *in = p;
  *value = v;
  return true;
}

}  // namespace

extern "C" int vsscanf(const char* text, const char* format, va_list args) {
  const unsigned char* in = reinterpret_cast<const unsigned char*>(text);
  const unsigned char* f = reinterpret_cast<const unsigned char*>(format);
  int count = 0;

  for (;;) {
    if (*f == 0) return count;
    if (is_format_space(*f)) {
      while (is_format_space(*in)) ++in;
      while (is_format_space(*f)) ++f;
      continue;
    }
    if (*f != '%') {
      if (*in != *f) return count;  // the input's NUL never matches
      ++in;
      ++f;
      continue;
    }

    ++f;
    bool suppress = false;
    if (*f == '*') {
      suppress = true;
      ++f;
    }
    while (is_decimal(*f)) ++f;  // the width is read and not used
    const unsigned char letter = *f;

    switch (letter) {
      case '%':
        if (*in != '%') return count;
        ++in;
        break;

      case 'd':
      case 'i':
      case 'x':
      case 'X': {
        in = skip_blanks(in);
        bool negative = false;
        if (*in == '-' || *in == '+') {
          negative = *in == '-';
          ++in;
        }
        uint32_t base = letter == 'd' ? 10 : 16;
        if (letter == 'i') {
          if (in[0] == '0' && (in[1] == 'x' || in[1] == 'X')) {
            in += 2;
            base = 16;
          } else {
            base = in[0] == '0' ? 8 : 10;  // the '0' stays: it is the first digit
          }
        }
        if (*in == 0) return count;
        uint32_t value;
        if (!read_digits(&in, base, &value)) return count;
        if (!suppress) {
          *va_arg(args, int32_t*) = static_cast<int32_t>(negative ? 0u - value : value);
          ++count;
        }
        break;
      }

      case 'u': {
        in = skip_blanks(in);
        uint32_t value;
        if (!read_digits(&in, 10, &value)) return count;  // no sign, no prefix
        if (!suppress) {
          *va_arg(args, uint32_t*) = value;
          ++count;
        }
        break;
      }

      case 'c':
        if (*in == 0) return count;
        if (!suppress) {
          *va_arg(args, char*) = static_cast<char>(*in);
          ++count;
        }
        ++in;  // one byte whatever the width
        break;

      case 's': {
        in = skip_blanks(in);
        if (*in == 0) return count;
        char* dest = suppress ? nullptr : va_arg(args, char*);
        // A width does not limit the copy; the destination holds the word.
        uint32_t n = 0;
        for (; !is_word_end(*in); ++in) {
          if (dest) dest[n] = static_cast<char>(*in);
          ++n;
        }
        if (dest) {
          dest[n] = 0;
          ++count;
        }
        break;
      }

      default:  // unsupported letter, or the format ended inside the directive
        return count;
    }
    ++f;
  }
}
