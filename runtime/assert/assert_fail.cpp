// What a failed assert calls: one line on the current stderr (descriptor
// 1), written in one piece, then abort() (status 1).
//   file:line: function: assertion failed: expression
// A line longer than the buffer is cut short; the newline always ends it.
#include <assert.h>
#include <stdio.h>
#include <stdlib.h>

namespace {

constexpr int LINE_CAPACITY = 512;

}  // namespace

extern "C" void __ozmos_assert_fail(const char* expression, const char* file, int line,
                                    const char* function) {
  char text[LINE_CAPACITY];
  int n = snprintf(text, sizeof text - 1, "%s:%d: %s: assertion failed: %s", file, line, function,
                   expression);
  if (n > LINE_CAPACITY - 2) n = LINE_CAPACITY - 2;
  text[n] = '\n';
  text[n + 1] = 0;
  fputs(text, stderr);
  abort();
}
