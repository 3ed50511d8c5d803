// The compiler's hook for a call to a pure virtual function (through an
// object still or already being built as its abstract base). There are no
// exceptions and no handlers: say so on standard output and end with status 1.
#include <unistd.h>

extern "C" [[noreturn]] void __cxa_pure_virtual() {
  static const char MESSAGE[] = "pure virtual function called\n";
  write(1, MESSAGE, sizeof MESSAGE - 1);
  _exit(1);
}
