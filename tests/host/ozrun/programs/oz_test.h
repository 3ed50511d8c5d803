/* Freestanding support for ozrun's test programs: an entry point, the
 * int 0x80 gate, text output, and a runner for tables of service calls.
 * The programs use nothing else: no runtime, no C library. */
#ifndef OZ_TEST_H
#define OZ_TEST_H

typedef unsigned int u32;

/* Service numbers the tables use. */
enum {
  OZ_WRITE = 1,
  OZ_EXIT = 2,
  OZ_READ = 3,
  OZ_OPEN = 4,
  OZ_CLOSE = 5,
  OZ_GETKEY = 6,
  OZ_WRITEFILE = 21,
  OZ_USLEEP = 22,
  OZ_MKDIR = 49,
  OZ_UNLINK = 50,
  OZ_RMDIR = 51,
  OZ_GETCWD = 52,
  OZ_STREAM_BEGIN = 53,
  OZ_STREAM_WRITE = 54,
  OZ_STREAM_END = 55,
  OZ_CHDIR = 95,
  OZ_MMAP = 98,
  OZ_MUNMAP = 99,
  OZ_LSEEK = 110,
  OZ_PIPE = 124,
  OZ_MKFIFO = 125,
  OZ_DUP = 126,
  OZ_DUP2 = 127,
  OZ_FD_SET_INHERIT = 128,
  OZ_FD_SET_STDIO = 129,
  OZ_FD_SET_NONBLOCK = 130,
  OZ_SPAWN = 131,
  OZ_WAITPID = 132,
  OZ_SPAWN_EX = 150
};

/* int oz_gate(nr, ebx, ecx, edx, esi, edi, ebp): one service call with all
 * six argument registers loaded; the result is EAX. */
int oz_gate(u32 nr, u32 b, u32 c, u32 d, u32 s, u32 di, u32 bp);
__asm__(
    ".text\n"
    ".globl oz_gate\n"
    "oz_gate:\n"
    "  push %ebp\n  push %ebx\n  push %esi\n  push %edi\n"
    "  mov 20(%esp), %eax\n  mov 24(%esp), %ebx\n  mov 28(%esp), %ecx\n"
    "  mov 32(%esp), %edx\n  mov 36(%esp), %esi\n  mov 40(%esp), %edi\n"
    "  mov 44(%esp), %ebp\n"
    "  int $0x80\n"
    "  pop %edi\n  pop %esi\n  pop %ebx\n  pop %ebp\n"
    "  ret\n");

#define OZ(nr, b, c, d) oz_gate((nr), (u32)(b), (u32)(c), (u32)(d), 0, 0, 0)

/* The compiler may emit calls to these for copies and clears. */
void *memset(void *dst, int c, unsigned n) {
  unsigned char *p = (unsigned char *)dst;
  while (n--) *p++ = (unsigned char)c;
  return dst;
}
void *memcpy(void *dst, const void *src, unsigned n) {
  unsigned char *d = (unsigned char *)dst;
  const unsigned char *s = (const unsigned char *)src;
  while (n--) *d++ = *s++;
  return dst;
}

static inline u32 oz_strlen(const char *s) {
  u32 n = 0;
  while (s[n]) n++;
  return n;
}

static inline int oz_streq(const char *a, const char *b) {
  while (*a && *a == *b) a++, b++;
  return *a == *b;
}

static inline void oz_puts(int fd, const char *s) { OZ(OZ_WRITE, fd, s, oz_strlen(s)); }

static inline void oz_putint(int fd, int v) {
  char text[12];
  int i = 11;
  u32 m = v < 0 ? 0u - (u32)v : (u32)v;
  text[i] = 0;
  do text[--i] = (char)('0' + m % 10);
  while (m /= 10);
  if (v < 0) text[--i] = '-';
  oz_puts(fd, text + i);
}

static inline int oz_atoi(const char *s) {
  int v = 0, neg = *s == '-';
  if (neg) s++;
  while (*s >= '0' && *s <= '9') v = v * 10 + (*s++ - '0');
  return neg ? -v : v;
}

int main(int argc, char **argv);

/* Entry: argc at the stack top, argv above it, as ozmos lays them out. */
void oz_start_c(u32 *sp) {
  int status = main((int)sp[0], (char **)(sp + 1));
  OZ(OZ_EXIT, status, 0, 0);
  for (;;) {
  }
}
__asm__(
    ".text\n"
    ".globl _start\n"
    "_start:\n"
    "  mov %esp, %eax\n  and $-16, %esp\n  sub $12, %esp\n  push %eax\n"
    "  call oz_start_c\n  hlt\n");

/* ---- tables of calls ----
 * A step is one call and what it must return. An argument written SLOT(n)
 * stands for the result that an earlier step saved in slot n. */
#define SLOT(n) (0xffff0000u | (u32)(n))
#define ANY_OK 0x7fffff00 /* want: any result >= 0 */

struct oz_step {
  const char *what;
  u32 nr;
  u32 arg[3];
  int want;
  int save;           /* 1 + the slot that keeps the result; 0: none */
  const char *expect; /* when set: the first expect_len bytes at `check` after the call */
  u32 expect_len;     /* 0: strlen(expect) */
  const void *check;  /* where to look; default: the program's g_buf */
};

static int g_slots[16] __attribute__((section(".data")));
static int g_passed __attribute__((section(".data")));
static int g_failed __attribute__((section(".data")));
static char g_buf[512] __attribute__((section(".data")));

static inline u32 oz_arg(u32 a) {
  return (a & 0xffff0000u) == 0xffff0000u && (a & 0xffffu) < 16 ? (u32)g_slots[a & 0xf] : a;
}

static inline void oz_fail(const char *what, int got, int want) {
  oz_puts(1, "FAIL ");
  oz_puts(1, what);
  oz_puts(1, ": got ");
  oz_putint(1, got);
  oz_puts(1, ", want ");
  if (want == ANY_OK)
    oz_puts(1, ">= 0");
  else
    oz_putint(1, want);
  oz_puts(1, "\n");
  g_failed++;
}

/* Checks one result outside a table. */
static inline void oz_check(const char *what, int got, int want) {
  if (want == ANY_OK ? got >= 0 : got == want)
    g_passed++;
  else
    oz_fail(what, got, want);
}

static inline void oz_run_steps(const struct oz_step *steps, u32 count) {
  for (u32 i = 0; i < count; i++) {
    const struct oz_step *s = &steps[i];
    int got = OZ(s->nr, oz_arg(s->arg[0]), oz_arg(s->arg[1]), oz_arg(s->arg[2]));
    if (s->save) g_slots[s->save - 1] = got;
    if (!(s->want == ANY_OK ? got >= 0 : got == s->want)) {
      oz_fail(s->what, got, s->want);
      continue;
    }
    if (s->expect) {
      const char *at = s->check ? (const char *)s->check : g_buf;
      u32 n = s->expect_len ? s->expect_len : oz_strlen(s->expect);
      u32 k = 0;
      while (k < n && at[k] == s->expect[k]) k++;
      if (k != n) {
        oz_puts(1, "FAIL ");
        oz_puts(1, s->what);
        oz_puts(1, ": wrong bytes\n");
        g_failed++;
        continue;
      }
    }
    g_passed++;
  }
}

/* "N passed, M failed"; the exit status is the failure count. */
static inline int oz_report(void) {
  oz_putint(1, g_passed);
  oz_puts(1, " passed, ");
  oz_putint(1, g_failed);
  oz_puts(1, " failed\n");
  return g_failed > 255 ? 255 : g_failed;
}

#endif
