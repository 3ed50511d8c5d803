// perror: "text: message\n" on the current stderr, which is descriptor 1,
// with the message strerror gives for errno (only five texts exist; ENOMEM,
// the one value the runtime sets, is "error"). A null or empty text leaves
// out the text and its ": ". The line goes out in one write; one too long
// for the buffer is cut short, newline kept.
#include <errno.h>
#include <stdio.h>
#include <string.h>

namespace {

constexpr int LINE_CAPACITY = 256;

}  // namespace

extern "C" void perror(const char* text) {
  char line[LINE_CAPACITY];
  const char* message = strerror(errno);
  bool labelled = text && *text;
  int n = snprintf(line, sizeof line - 1, "%s%s%s", labelled ? text : "", labelled ? ": " : "",
                   message);
  if (n > LINE_CAPACITY - 2) n = LINE_CAPACITY - 2;
  line[n] = '\n';
  line[n + 1] = 0;
  fputs(line, stderr);
}
