// The message helpers the three format readings share.
#include "format_reading.h"

#include <cstdio>

namespace format_check {

std::string quoted(std::string_view bytes) {
  std::string out = "'";
  // Unsigned, so a byte such as 0xe9 prints as \xe9 and is not sign-extended to \xffffffe9.
  for (unsigned char c : bytes) {
    // The backslash is escaped too, so one in the result always starts an escape.
    if (c >= 0x20 && c < 0x7f && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02x", c);
      out += escape;
    }
  }
  return out + "'";
}

std::string missing_feature(char letter, std::string_view function) {
  const std::string name(function);
  const std::string shown = quoted(std::string_view(&letter, 1));
  switch (letter) {
    case '-':
    case '+':
    case ' ':
    case '#':
    case '0': return name + " has no flag " + shown;
    case 'f':
    case 'F':
    case 'e':
    case 'E':
    case 'g':
    case 'G':
    case 'a':
    case 'A': return name + " has no floating point";
    case 'h':
    case 'l':
    case 'L':
    case 'j':
    case 'z':
    case 't':
    // Reached by a modifier the reader did not consume: in a stream's "%llld" the third 'l'.
    case 'q': return name + " has no length modifier " + shown + " here";
    default: break;
  }
  // Only 1 to 9 get here, '0' having returned as a flag: '5' in a stream's "%l5d".
  if (is_digit(letter)) return name + " reads no digits in the letter's place";
  if (letter == '.') return name + " has no precision";
  return name + " has no conversion " + shown;
}

}  // namespace format_check
