// The front ends of the buffer engine. vsprintf and sprintf are bounded too:
// they store at most 65,535 characters and a terminator and still return the
// length of the whole output.
#include <stdarg.h>
#include <stddef.h>
#include <stdio.h>

namespace {

constexpr size_t SPRINTF_SIZE = 0x10000;

}  // namespace

extern "C" {

int snprintf(char* dest, size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = vsnprintf(dest, size, format, args);
  va_end(args);
  return n;
}

int vsprintf(char* dest, const char* format, va_list args) {
  return vsnprintf(dest, SPRINTF_SIZE, format, args);
}

int sprintf(char* dest, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = vsnprintf(dest, SPRINTF_SIZE, format, args);
  va_end(args);
  return n;
}

}  // extern "C"
