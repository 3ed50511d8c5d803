// Prints the first four results of rand() without any srand, on one line.
// A host test runs it twice and expects different lines: the generator seeds
// itself from the time-stamp counter. Four results, not one, so that two
// runs agree by chance only when their seeded states do (about once in 2^32),
// not whenever one 15-bit result does (once in 2^15).
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

int main() {
  int a = rand();
  int b = rand();
  int c = rand();
  int d = rand();
  char line[64];
  int n = snprintf(line, sizeof line, "%d %d %d %d\n", a, b, c, d);
  return write(1, line, n) == n ? 0 : 1;
}
