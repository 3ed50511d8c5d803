/* A fixed sequence of service calls for the readable trace's tests:
 * argv[1] picks a role.
 *   calls SELF   every service, mostly as a call that succeeds followed by
 *                one that fails, in a fixed order (SELF: this program's path as
 *                the program sees it, for spawn). Run it under --root in a
 *                directory holding data.txt, with "s" on standard input.
 *   exit N       _exit(N)
 *   segv         die of SIGSEGV
 *   wait         write "ready\n", then read standard input until it ends
 *   spin         write "ready\n", then loop without a service call
 *   spawn SELF ROLE [ARG]
 *                spawn SELF ROLE [ARG], collect it and exit with its status */
#include "oz_test.h"

#define U(x) ((uint32_t)(x))

static char g_data[64] __attribute__((section(".data")));

static int call6(uint32_t nr, uint32_t b, uint32_t c, uint32_t d, uint32_t s, uint32_t di,
                 uint32_t bp) {
  return oz_gate(nr, b, c, d, s, di, bp);
}

static int every_service(const char *self) {
  int status = 0, child;
  uint32_t record[7];
  const char *exit_argv[3] = {self, "exit", "3"};
  const char *missing_argv[1] = {"missing"};
  int pipe_ends[2];

  OZ(OZ_WRITE, 1, "hello\n", 6);
  OZ(OZ_WRITE, 99, "x", 1);
  OZ(OZ_OPEN, "data.txt", 0, 0); /* 3 */
  OZ(OZ_OPEN, "missing", 0, 0);
  OZ(OZ_OPEN, "new.txt", 0x241, 0x241); /* 4 */
  OZ(OZ_OPEN, "data.txt", 0x8, 0);
  OZ(OZ_READ, 3, g_data, sizeof g_data);
  OZ(OZ_READ, 99, g_data, 4);
  OZ(OZ_READ, 3, g_data, sizeof g_data); /* at the end: 0 */
  OZ(OZ_LSEEK, 3, 2, 0);
  OZ(OZ_LSEEK, 3, 0, 7);
  OZ(OZ_DUP, 3, 0, 0); /* 5 */
  OZ(OZ_DUP, 99, 0, 0);
  OZ(OZ_DUP2, 3, 9, 0);
  OZ(OZ_DUP2, 99, 9, 0);
  OZ(OZ_CLOSE, 9, 0, 0);
  OZ(OZ_CLOSE, 99, 0, 0);
  OZ(OZ_PIPE, pipe_ends, 0, 0); /* 6, 7 */
  OZ(OZ_PIPE, 0, 0, 0);
  OZ(OZ_MKDIR, "sub", 0, 0);
  OZ(OZ_MKDIR, "sub", 0, 0);
  OZ(OZ_CHDIR, "sub", 0, 0);
  OZ(OZ_CHDIR, "missing", 0, 0);
  OZ(OZ_GETCWD, g_data, sizeof g_data, 0);
  OZ(OZ_GETCWD, g_data, 1, 0);
  OZ(OZ_CHDIR, "..", 0, 0);
  OZ(OZ_RMDIR, "sub", 0, 0);
  OZ(OZ_RMDIR, "sub", 0, 0);
  OZ(OZ_MKFIFO, "fifo", 0, 0);
  OZ(OZ_MKFIFO, "fifo", 0, 0);
  OZ(OZ_UNLINK, "fifo", 0, 0);
  OZ(OZ_UNLINK, "fifo", 0, 0);
  OZ(OZ_WRITEFILE, "w.txt", "data", 4);
  OZ(OZ_WRITEFILE, "nodir/w.txt", "data", 4);
  OZ(OZ_STREAM_BEGIN, "s.txt", 0, 0); /* handle 0 */
  OZ(OZ_STREAM_BEGIN, "nodir/s.txt", 0, 0);
  OZ(OZ_STREAM_WRITE, 0, "abc", 3);
  OZ(OZ_STREAM_WRITE, 5, "abc", 3);
  OZ(OZ_STREAM_END, 0, 0, 0);
  OZ(OZ_STREAM_END, 5, 0, 0);
  OZ(OZ_USLEEP, 1, 0, 0);
  OZ(OZ_GETKEY, 0, 0, 0); /* 's' */
  OZ(OZ_GETKEY, 0, 0, 0); /* the end of the input: -1 */
  {
    int at = call6(OZ_MMAP, 0, 4096, 3, 0x22, U(-1), 0);
    call6(OZ_MMAP, 0, 0, 3, 0x22, U(-1), 0);
    OZ(OZ_MUNMAP, at, 4096, 0);
    OZ(OZ_MUNMAP, 0x1000, 4096, 0);
  }
  OZ(OZ_FD_SET_NONBLOCK, 6, 1, 0);
  OZ(OZ_FD_SET_NONBLOCK, 99, 1, 0);
  OZ(OZ_FD_SET_STDIO, U(-1), 7, U(-1));
  OZ(OZ_FD_SET_STDIO, 5000, U(-1), U(-1));
  OZ(OZ_FD_SET_STDIO, U(-1), U(-1), U(-1));
  OZ(OZ_FD_SET_INHERIT, 0, 0, 0);
  child = OZ(OZ_SPAWN, self, exit_argv, 3); /* 2 */
  OZ(OZ_SPAWN, "missing", missing_argv, 1);
  OZ(OZ_WAITPID, child, &status, 0);
  OZ(OZ_WAITPID, U(-1), &status, 1); /* no child left */
  record[0] = U(self);
  record[1] = U(exit_argv);
  record[2] = 3;
  record[3] = U(-1);
  record[4] = 7;
  record[5] = U(-1);
  record[6] = 0;
  child = OZ(OZ_SPAWN_EX, record, 0, 0); /* 3 */
  record[0] = U("missing");
  OZ(OZ_SPAWN_EX, record, 0, 0);
  OZ(OZ_WAITPID, child, &status, 0);
  OZ(OZ_CLOSE, 0, 0, 0);
  OZ(OZ_GETKEY, 0, 0, 0);
  OZ(200, 1, 0, 0x10); /* no service has this number */
  return 0;
}

int main(int argc, char **argv) {
  const char *role = argc > 1 ? argv[1] : "";
  if (oz_streq(role, "calls") && argc > 2) return every_service(argv[2]);
  if (oz_streq(role, "exit") && argc > 2) return oz_atoi(argv[2]);
  if (oz_streq(role, "segv")) *(volatile int *)0 = 1;
  if (oz_streq(role, "wait")) {
    char byte;
    oz_puts(1, "ready\n");
    while (OZ(OZ_READ, 0, &byte, 1) == 1) {
    }
    return 0;
  }
  if (oz_streq(role, "spin")) {
    oz_puts(1, "ready\n");
    for (;;) {
    }
  }
  if (oz_streq(role, "spawn") && argc > 3) {
    const char *child[3] = {argv[2], argv[3], argc > 4 ? argv[4] : 0};
    int status = -1;
    OZ(OZ_WAITPID, OZ(OZ_SPAWN, argv[2], child, argc > 4 ? 3 : 2), &status, 0);
    return status;
  }
  return 100;
}
