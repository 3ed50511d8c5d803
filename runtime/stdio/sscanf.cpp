// sscanf: the scanning engine over its own variadic arguments.
#include <stdarg.h>
#include <stdio.h>

extern "C" int sscanf(const char* text, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int count = vsscanf(text, format, args);
  va_end(args);
  return count;
}
