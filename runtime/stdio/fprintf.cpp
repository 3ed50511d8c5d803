// fprintf: the stream printf engine over its own arguments.
#include <stdarg.h>

#include "file.h"

extern "C" int fprintf(FILE* stream, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int r = vfprintf(stream, format, args);
  va_end(args);
  return r;
}
