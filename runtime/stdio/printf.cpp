// printf, vprintf: the stream printf engine on whatever stream stdout holds now, so
// storing another stream in stdout redirects it.
#include <stdarg.h>

#include "file.h"

extern "C" int printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  int r = vfprintf(stdout, format, args);
  va_end(args);
  return r;
}

extern "C" int vprintf(const char* format, va_list args) { return vfprintf(stdout, format, args); }
