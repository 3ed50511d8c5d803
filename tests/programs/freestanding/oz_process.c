/* Processes: spawn, spawn_ex, waitpid and the descriptor settings. The
 * program starts copies of itself, so argv[1] picks a role.
 *
 * Parents (each checks its own results, prints "N passed, M failed" and
 * exits with M):
 *   table            every service of the group, in one run. Run in an empty
 *                    directory with "SSSS" on standard input.
 *   pipeline N       two children that wait on each other N times
 *   many N           one spawn, "ready", a line on stdin, N more spawns,
 *                    "ready", then wait for stdin to end
 *   root SELF        run under --root with this program at SELF in the root
 *   family           spawn "write hi" and collect it; exits with its status
 *   tree wait|exit   two children blocked on a pipe, then "ready"; then
 *                    wait for them, or exit 7 after a byte on stdin
 * Children:
 *   count            exit with the number of newlines read from 0
 *   exit N           _exit(N)
 *   segv             die of SIGSEGV
 *   mask             exit with a bit for each of the descriptors 0..7 open
 *   read0            exit with the first byte read from 0 (0 if none)
 *   hang             read from 0 until its end, exit 0
 *   write S          write S to 1
 *   ping N           N times: write "x" to 1, read one byte from 0
 *   pong             copy bytes from 0 to 1 until the end; exit with the count
 *   cwd              writefile cwd.txt with the working directory */
#include "oz_test.h"

#define S(text) ((uint32_t)(text))

static char g_text[5000] __attribute__((section(".data")));
static const char *g_self;

static int spawn(const char *path, const char **argv, int n) { return OZ(OZ_SPAWN, path, argv, n); }

static int spawn_ex(const char *path, const char **argv, int n, int a3, int a4, int a5,
                    int inherit) {
  uint32_t record[7] = {(uint32_t)path, (uint32_t)argv, (uint32_t)n,      (uint32_t)a3,
                        (uint32_t)a4,   (uint32_t)a5,   (uint32_t)inherit};
  return OZ(OZ_SPAWN_EX, record, 0, 0);
}

static int waitpid(int pid, int *status, int options) {
  return OZ(OZ_WAITPID, pid, status, options);
}

/* A copy of this program in the role `role` (with one optional argument). */
static int spawn_self(const char *role, const char *arg) {
  const char *argv[3] = {g_self, role, arg};
  return spawn(g_self, argv, arg ? 3 : 2);
}

static int spawn_self_ex(const char *role, int a3, int a4, int a5, int inherit) {
  const char *argv[2] = {g_self, role};
  return spawn_ex(g_self, argv, 2, a3, a4, a5, inherit);
}

/* The status of child `pid`, or -1000 + the waitpid result when that is
 * not the child. */
static int status_of(int pid) {
  int status = -1;
  int got = waitpid(pid, &status, 0);
  return got == pid ? status : -1000 + got;
}

/* ---- children ---- */

static int child(const char *role, const char *arg) {
  char byte;
  if (oz_streq(role, "count")) {
    int lines = 0;
    while (OZ(OZ_READ, 0, &byte, 1) == 1) lines += byte == '\n';
    return lines;
  }
  if (oz_streq(role, "exit")) return oz_atoi(arg);
  if (oz_streq(role, "segv")) *(volatile int *)0 = 1;
  if (oz_streq(role, "mask")) {
    int mask = 0;
    for (int fd = 0; fd < 8; fd++) {
      int copy = OZ(OZ_DUP, fd, 0, 0);
      if (copy >= 0) {
        mask |= 1 << fd;
        OZ(OZ_CLOSE, copy, 0, 0);
      }
    }
    return mask;
  }
  if (oz_streq(role, "read0")) return OZ(OZ_READ, 0, &byte, 1) == 1 ? (unsigned char)byte : 0;
  if (oz_streq(role, "hang")) {
    while (OZ(OZ_READ, 0, &byte, 1) > 0) {
    }
    return 0;
  }
  if (oz_streq(role, "write"))
    return OZ(OZ_WRITE, 1, arg, oz_strlen(arg)) == (int)oz_strlen(arg) ? 0 : 1;
  if (oz_streq(role, "ping")) {
    for (int i = oz_atoi(arg); i > 0; i--)
      if (OZ(OZ_WRITE, 1, "x", 1) != 1 || OZ(OZ_READ, 0, &byte, 1) != 1 || byte != 'x') return 1;
    return 0;
  }
  if (oz_streq(role, "pong")) {
    int count = 0;
    while (OZ(OZ_READ, 0, &byte, 1) == 1 && OZ(OZ_WRITE, 1, &byte, 1) == 1) count++;
    return count;
  }
  if (oz_streq(role, "cwd")) {
    int n = OZ(OZ_GETCWD, g_text, sizeof g_text, 0);
    return n > 0 && OZ(OZ_WRITEFILE, "cwd.txt", g_text, n - 1) == 0 ? 0 : 1;
  }
  return 100;
}

/* ---- the table ---- */

static void waiting(void) {
  int status = 0;
  /* One child read from a pipe, counting lines; it reports by its status. */
  int p[2];
  OZ(OZ_PIPE, p, 0, 0);
  int counter = spawn_self_ex("count", p[0], -1, -1, 0);
  oz_check("spawn_ex with a pipe as 0", counter > 0 ? 0 : counter, 0);
  OZ(OZ_WRITE, p[1], "one\ntwo\nthree\n", 14);
  OZ(OZ_CLOSE, p[1], 0, 0);
  OZ(OZ_CLOSE, p[0], 0, 0);
  oz_check("the child counted the lines", status_of(counter), 3);

  /* Option 1 before and after the child ends. */
  OZ(OZ_PIPE, p, 0, 0);
  int hanging = spawn_self_ex("hang", p[0], -1, -1, 0);
  oz_check("nohang, not ended", waitpid(hanging, &status, 1), 0);
  oz_check("nohang any, not ended", waitpid(-1, &status, 1), 0);
  OZ(OZ_CLOSE, p[1], 0, 0);
  OZ(OZ_CLOSE, p[0], 0, 0);
  int got = 0;
  for (int tries = 0; tries < 20000 && got == 0; tries++) {
    got = waitpid(hanging, &status, 1);
    if (got == 0) OZ(OZ_USLEEP, 500, 0, 0);
  }
  oz_check("nohang, ended", got, hanging);
  oz_check("nohang status", status, 0);
  oz_check("collected once only", waitpid(hanging, &status, 0), -10);

  /* Any child: both, each once. */
  int five = spawn_self("exit", "5"), six = spawn_self("exit", "6");
  int first = waitpid(-1, &status, 0);
  int first_status = status;
  int second = waitpid(-1, &status, 0);
  oz_check("any: both children",
           (first == five && second == six) || (first == six && second == five), 1);
  oz_check("any: their statuses", first_status + status, 11);
  oz_check("any: each status its own", first_status, first == five ? 5 : 6);
  oz_check("no child left", waitpid(-1, &status, 0), -10);
  oz_check("not a child: self", waitpid(1, &status, 0), -10);
  oz_check("not a child: unknown", waitpid(999, 0, 1), -10);
  oz_check("null status", waitpid(spawn_self("exit", "0"), 0, 0) > 0, 1);

  /* Bad arguments; a bad status pointer loses nothing. */
  oz_check("pid 0", waitpid(0, &status, 0), -22);
  oz_check("pid -5", waitpid(-5, &status, 0), -22);
  oz_check("option 2", waitpid(-1, &status, 2), -22);
  int kept = spawn_self("exit", "9");
  oz_check("bad status pointer", waitpid(kept, (int *)16, 0), -14);
  oz_check("the status was kept", status_of(kept), 9);

  /* Death by a signal; exit values are the low 8 bits. */
  oz_check("killed by SIGSEGV", status_of(spawn_self("segv", 0)), 128 + 11);
  oz_check("exit 300", status_of(spawn_self("exit", "300")), 300 & 0xff);
}

static void spawn_failures(void) {
  OZ(OZ_WRITEFILE, "text.txt", "hello", 5);
  OZ(OZ_MKDIR, "dir", 0, 0);
  for (uint32_t i = 0; i < sizeof g_text - 1; i++) g_text[i] = 'a';
  static const char *too_long[] = {"prog", g_text};
  static const char *bad_text[] = {"prog", (const char *)16};
  const char *self_argv[] = {g_self};
  struct {
    const char *what;
    const char *path;
    const char **argv;
    int n;
    int want;
  } rows[] = {
      {"no such file", "no-such-program", self_argv, 1, -2},
      {"no such directory", "none/prog", self_argv, 1, -2},
      {"a text file", "text.txt", self_argv, 1, -8},
      {"a directory", "dir", self_argv, 1, -8},
      {"a socket (bound by the host test)", "sock", self_argv, 1, -8},
      {"a 64-bit host program", "/bin/sh", self_argv, 1, -8},
      {"path in the null page", (const char *)16, self_argv, 1, -14},
      {"vector in the null page", g_self, (const char **)16, 1, -14},
      {"a text in the null page", g_self, bad_text, 2, -14},
      {"a text over 4095 bytes", g_self, too_long, 2, -7},
      {"a count over 1024", g_self, self_argv, 5000, -7},
  };
  for (uint32_t i = 0; i < sizeof rows / sizeof rows[0]; i++)
    oz_check(rows[i].what, spawn(rows[i].path, rows[i].argv, rows[i].n), rows[i].want);
  oz_check("spawn_ex record in the null page", OZ(OZ_SPAWN_EX, 16, 0, 0), -14);
  oz_check("spawn_ex stdio -2", spawn_self_ex("exit", -2, -1, -1, 0), -9);
  oz_check("spawn_ex stdio not open", spawn_self_ex("exit", 77, -1, -1, 0), -9);
  oz_check("nothing was started", waitpid(-1, 0, 1), -10);
}

/* At most 64 processes: this one and 63 children. */
static void process_limit(void) {
  int p[2];
  OZ(OZ_PIPE, p, 0, 0);
  int started = 0, last = 0;
  while (started < 100) {
    last = spawn_self_ex("hang", p[0], -1, -1, 0);
    if (last <= 0) break;
    started++;
  }
  oz_check("children until the limit", started, 63);
  oz_check("the spawn past it", last, -11);
  OZ(OZ_CLOSE, p[1], 0, 0);
  OZ(OZ_CLOSE, p[0], 0, 0);
  int collected = 0, status = 0;
  while (waitpid(-1, &status, 0) > 0 && status == 0) collected++;
  oz_check("all collected", collected, 63);
  oz_check("room again", status_of(spawn_self("exit", "4")), 4);
}

/* Which descriptors a child sees, and which file its 0 is. */
static void descriptor_settings(void) {
  OZ(OZ_WRITEFILE, "a.txt", "AAAA", 4);
  OZ(OZ_WRITEFILE, "b.txt", "BBBB", 4);
  int fa = OZ(OZ_OPEN, "a.txt", 0, 0), fb = OZ(OZ_OPEN, "b.txt", 0, 0);
  oz_check("descriptors 3 and 4", fa * 10 + fb, 34);
  enum { KEEP = -3 };
  struct {
    const char *what;
    int inherit;    /* fd_set_inherit before the spawn, or KEEP */
    int stdio[3];   /* fd_set_stdio before the spawn; stdio[0] KEEP: none */
    int ex0;        /* not KEEP: spawn_ex with this as the child's 0 and... */
    int ex_inherit; /* ...this as its inherit flag */
    const char *role;
    int want;
  } rows[] = {
      {"default: 0, 1, 2", KEEP, {KEEP}, KEEP, 0, "mask", 0x07},
      {"default 0 is the caller's", KEEP, {KEEP}, KEEP, 0, "read0", 'S'},
      {"inherit on", 1, {KEEP}, KEEP, 0, "mask", 0x1f},
      {"inherit lasts", KEEP, {KEEP}, KEEP, 0, "mask", 0x1f},
      {"inherit off", 0, {KEEP}, KEEP, 0, "mask", 0x07},
      {"stdio 0 from 4", KEEP, {4, -1, -1}, KEEP, 0, "read0", 'B'},
      {"stdio lasts", KEEP, {KEEP}, KEEP, 0, "read0", 'B'},
      {"stdio with inherit", 1, {KEEP}, KEEP, 0, "mask", 0x1f},
      {"stdio back to the caller's own", 0, {-1, -1, -1}, KEEP, 0, "read0", 'S'},
      {"stdio naming a closed descriptor", KEEP, {-1, 3, 9}, KEEP, 0, "mask", -9},
      {"spawn_ex 0 from 3", KEEP, {-1, -1, -1}, 3, 0, "read0", 'A'},
      {"spawn_ex inherit", KEEP, {KEEP}, -1, 1, "mask", 0x1f},
      {"spawn_ex leaves the settings", KEEP, {KEEP}, KEEP, 0, "mask", 0x07},
  };
  for (uint32_t i = 0; i < sizeof rows / sizeof rows[0]; i++) {
    if (rows[i].inherit != KEEP) OZ(OZ_FD_SET_INHERIT, rows[i].inherit, 0, 0);
    if (rows[i].stdio[0] != KEEP)
      OZ(OZ_FD_SET_STDIO, rows[i].stdio[0], rows[i].stdio[1], rows[i].stdio[2]);
    int pid = rows[i].ex0 != KEEP
                  ? spawn_self_ex(rows[i].role, rows[i].ex0, -1, -1, rows[i].ex_inherit)
                  : spawn_self(rows[i].role, 0);
    oz_check(rows[i].what, pid > 0 ? status_of(pid) : pid, rows[i].want);
  }
  OZ(OZ_FD_SET_STDIO, -1, -1, -1);
  oz_check("stdio -2", OZ(OZ_FD_SET_STDIO, -2, -1, -1), -9);
  oz_check("stdio 1024", OZ(OZ_FD_SET_STDIO, -1, 1024, -1), -9);
  oz_check("stdio 0, 1, 2", OZ(OZ_FD_SET_STDIO, 0, 1, 2), 0);
  OZ(OZ_CLOSE, fa, 0, 0);
  OZ(OZ_CLOSE, fb, 0, 0);
}

static void nonblocking(void) {
  int p[2];
  char byte;
  OZ(OZ_PIPE, p, 0, 0);
  oz_check("nonblock on", OZ(OZ_FD_SET_NONBLOCK, p[0], 1, 0), 0);
  oz_check("read of an empty pipe", OZ(OZ_READ, p[0], &byte, 1), -11);
  OZ(OZ_WRITE, p[1], "z", 1);
  oz_check("read of a byte", OZ(OZ_READ, p[0], &byte, 1), 1);
  oz_check("nonblock on the write end", OZ(OZ_FD_SET_NONBLOCK, p[1], 1, 0), 0);
  int total = 0, last = 0;
  for (int i = 0; i < 10000; i++) {
    last = OZ(OZ_WRITE, p[1], g_text, 4096);
    if (last != 4096) break;
    total += last;
  }
  oz_check("a full pipe refuses", last == -11 || (last > 0 && OZ(OZ_WRITE, p[1], g_text, 1) == -11),
           1);
  oz_check("after some room was used", total >= 4096, 1);
  oz_check("nonblock off", OZ(OZ_FD_SET_NONBLOCK, p[0], 0, 0), 0);
  oz_check("read waits no more when data is there", OZ(OZ_READ, p[0], &byte, 1), 1);
  oz_check("nonblock on a closed descriptor", OZ(OZ_FD_SET_NONBLOCK, 99, 1, 0), -9);
  OZ(OZ_CLOSE, p[0], 0, 0);
  OZ(OZ_CLOSE, p[1], 0, 0);
  OZ(OZ_WRITEFILE, "n.txt", "N", 1);
  int f = OZ(OZ_OPEN, "n.txt", 0, 0);
  oz_check("nonblock on a file", OZ(OZ_FD_SET_NONBLOCK, f, 1, 0), 0);
  oz_check("a file reads as before", OZ(OZ_READ, f, &byte, 1), 1);
  OZ(OZ_CLOSE, f, 0, 0);
}

/* ---- other parents ---- */

static int pipeline(int rounds) {
  int to_pong[2], to_ping[2];
  OZ(OZ_PIPE, to_pong, 0, 0);
  OZ(OZ_PIPE, to_ping, 0, 0);
  char count[12];
  int i = 11;
  count[i] = 0;
  for (int v = rounds; i == 11 || v; v /= 10) count[--i] = (char)('0' + v % 10);
  const char *ping_argv[] = {g_self, "ping", count + i};
  const char *pong_argv[] = {g_self, "pong"};
  int ping = spawn_ex(g_self, ping_argv, 3, to_ping[0], to_pong[1], -1, 0);
  int pong = spawn_ex(g_self, pong_argv, 2, to_pong[0], to_ping[1], -1, 0);
  for (int k = 0; k < 2; k++) OZ(OZ_CLOSE, to_pong[k], 0, 0), OZ(OZ_CLOSE, to_ping[k], 0, 0);
  oz_check("ping had every answer", status_of(ping), 0);
  oz_check("pong answered every byte", status_of(pong), rounds & 0xff);
  return oz_report();
}

static int many(int count) {
  char line[8];
  oz_check("first", status_of(spawn_self("exit", "0")), 0);
  oz_puts(1, "ready\n");
  OZ(OZ_READ, 0, line, sizeof line);
  int ok = 0;
  for (int i = 0; i < count; i++) ok += status_of(spawn_self("exit", "0")) == 0;
  oz_check("every spawn", ok, count);
  oz_puts(1, "ready\n");
  while (OZ(OZ_READ, 0, line, sizeof line) > 0) {
  }
  return oz_report();
}

static int tree(const char *how) {
  int p[2];
  OZ(OZ_PIPE, p, 0, 0);
  spawn_self_ex("hang", p[0], -1, -1, 0);
  spawn_self_ex("hang", p[0], -1, -1, 0);
  oz_puts(1, "ready\n");
  if (oz_streq(how, "wait")) return status_of(-1);
  char byte;
  OZ(OZ_READ, 0, &byte, 1);
  return 7;
}

static int root(const char *self) {
  g_self = self;
  oz_check("chdir", OZ(OZ_CHDIR, "sub", 0, 0), 0);
  const char *argv[] = {self, "cwd"};
  oz_check("a child in the root, in the caller's directory", status_of(spawn(self, argv, 2)), 0);
  oz_check("dot-dot stays in the root", spawn("../../outside_prog", argv, 2), -2);
  oz_check("absolute paths start at the root", spawn("/outside_prog", argv, 2), -2);
  return oz_report();
}

int main(int argc, char **argv) {
  const char *role = argc > 1 ? argv[1] : "";
  const char *arg = argc > 2 ? argv[2] : 0;
  g_self = argv[0];
  if (oz_streq(role, "table")) {
    waiting();
    spawn_failures();
    process_limit();
    descriptor_settings();
    nonblocking();
    return oz_report();
  }
  if (oz_streq(role, "pipeline")) return pipeline(oz_atoi(arg));
  if (oz_streq(role, "many")) return many(oz_atoi(arg));
  if (oz_streq(role, "tree")) return tree(arg);
  if (oz_streq(role, "root")) return root(arg);
  if (oz_streq(role, "family")) {
    OZ(OZ_WRITE, 1, "p", 1);
    return status_of(spawn_self("write", "hi"));
  }
  return child(role, arg);
}
