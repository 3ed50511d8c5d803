/* Stepped through by the gdb tests: a loop over a helper, a watched
   global, and an x87 result. Exits with 4 (1.5 * 3, truncated). */
#include <stdio.h>

int g_counter;

static int square(int x) {
  int y = x * x;
  return y;
}

static long double scaled(long double v) {
  return v * 3;
}

int main(int argc, char** argv) {
  int total = 0;
  for (int i = 0; i < 3; ++i) {
    total += square(i);
    g_counter = total;
  }
  long double z = scaled(1.5L);
  printf("%d %s\n", total, argc > 1 ? argv[1] : "-");
  return (int)z;
}
