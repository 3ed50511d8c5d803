// strcat, strncat: append a text after the destination's present text.
//
// The destination's length is measured with strlen, so a destination in the
// null page counts as the empty text; such a destination cannot be written,
// so nothing is written through it and it is handed back as it came.
#include <string.h>

#include "null_page.h"

extern "C" {

// A null source is the empty text: only the terminator is written again.
char* strcat(char* dest, const char* src) {
  if (!dest) return nullptr;
  if (ozmos::in_null_page(dest)) return dest;
  if (!src) src = "";
  char* d = dest + strlen(dest);
  while ((*d++ = *src++) != 0) {
  }
  return dest;
}

// Appends at most `count` source bytes (reading no more), then always a
// terminator. A null source or a count of 0 writes nothing at all.
char* strncat(char* dest, const char* src, size_t count) {
  if (!dest) return nullptr;
  if (!src || count == 0) return dest;
  if (ozmos::in_null_page(dest)) return dest;
  char* d = dest + strlen(dest);
  size_t i = 0;
  for (; i < count && src[i]; ++i) d[i] = src[i];
  d[i] = 0;
  return dest;
}

}  // extern "C"
