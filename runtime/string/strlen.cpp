// strlen, strnlen: text lengths; a text in the null page has length 0.
#include <string.h>

#include "null_page.h"

extern "C" {

size_t strlen(const char* text) {
  if (ozmos::in_null_page(text)) return 0;
  const char* p = text;
  while (*p) ++p;
  return static_cast<size_t>(p - text);
}

// Reads at most `max` bytes, so a buffer without a terminator is safe.
size_t strnlen(const char* text, size_t max) {
  if (ozmos::in_null_page(text)) return 0;
  size_t n = 0;
  while (n < max && text[n]) ++n;
  return n;
}

}  // extern "C"
