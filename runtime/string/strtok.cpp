// strtok: the next token of a text, with the position kept between calls.
//
// s_next is null when no tokenisation is in progress (at start, after a token
// that ended at the text's terminator, after every null answer) and points
// just past the last token's delimiter otherwise. A non-null text always
// starts afresh. The text changes only where a token ends at a delimiter:
// that one delimiter byte becomes 0. Null or empty delimiters make the rest
// of the text one token.
#include <string.h>

namespace {

bool is_delimiter(char byte, const char* delims) {
  if (!delims) return false;
  for (const char* d = delims; *d; ++d) {
    if (*d == byte) return true;
  }
  return false;
}

}  // namespace

extern "C" char* strtok(char* text, const char* delims) {
  static char* s_next = nullptr;
  if (text) {
    s_next = text;
  } else if (!s_next) {
    return nullptr;
  }
  char* p = s_next;
  // The terminator is never a delimiter, so this loop stops at it.
  while (*p && is_delimiter(*p, delims)) ++p;
  if (*p == 0) {
    s_next = nullptr;
    return nullptr;
  }
  for (char* q = p; *q; ++q) {
    if (is_delimiter(*q, delims)) {
      *q = 0;
      s_next = q + 1;
      return p;
    }
  }
  s_next = nullptr;
  return p;
}
