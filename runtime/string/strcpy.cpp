// strcpy, strncpy. A null destination returns null with nothing written; a
// null source is the empty text.
#include <string.h>

extern "C" {

char* strcpy(char* dest, const char* src) {
  if (!dest) return nullptr;
  if (!src) src = "";
  char* d = dest;
  while ((*d++ = *src++) != 0) {
  }
  return dest;
}

// Always writes exactly `count` bytes: the source up to its terminator, then
// 0 bytes to fill. A source of `count` or more bytes gets no terminator. At
// most `count` source bytes are read.
char* strncpy(char* dest, const char* src, size_t count) {
  if (!dest) return nullptr;
  if (!src) src = "";
  size_t i = 0;
  for (; i < count && src[i]; ++i) dest[i] = src[i];
  for (; i < count; ++i) dest[i] = 0;
  return dest;
}

}  // extern "C"
