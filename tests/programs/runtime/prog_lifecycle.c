/* Start-up and exit as seen from outside: argv[1] picks how the program ends.
 *   args        print each argument on its own line, return the count
 *   return1     main returns 1
 *   exit7       exit(7) from a nested call
 *   abort       abort()
 *   heap        allocate from the heap and return 0 if it worked
 * Written in C: it also shows that C programs build against the runtime. */
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static const char GREETING[] = "read-only data";
int initialised = 5;
char zeroed[64];

static void leave(int status) { exit(status); }

int main(int argc, char **argv) {
  if (argc < 2) return 100;
  if (strcmp(argv[1], "args") == 0) {
    for (int i = 0; i < argc; ++i) {
      write(1, argv[i], strlen(argv[i]));
      write(1, "\n", 1);
    }
    return argc;
  }
  if (strcmp(argv[1], "return1") == 0) return 1;
  if (strcmp(argv[1], "exit7") == 0) leave(7);
  if (strcmp(argv[1], "abort") == 0) abort();
  if (strcmp(argv[1], "heap") == 0) {
    char *p = malloc(100);
    return p ? 0 : 1;
  }
  /* Keep every kind of data in the program, for the layout checks. */
  return GREETING[0] + initialised + zeroed[argc];
}
