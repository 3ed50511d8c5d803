/* write_loop MODE CALLS: times CALLS one-byte writes to /dev/null with the
 * time-stamp counter, in 10 batches timed one by one, and prints the cycles
 * per call of the best batch (an interrupted batch does not count).
 *   linux  Linux system calls (open 5, write 4, exit 1): run natively
 *   ozmos  ozmos services (open 4, write 1, _exit 2): run under ozrun
 * Freestanding i386, int 0x80 only, nothing from any runtime. */
typedef unsigned int u32;
typedef unsigned long long u64;

static inline int gate3(u32 nr, u32 b, u32 c, u32 d) {
  int r;
  __asm__ volatile("int $0x80" : "=a"(r) : "a"(nr), "b"(b), "c"(c), "d"(d) : "memory");
  return r;
}

static inline u64 rdtsc(void) {
  u32 lo, hi;
  __asm__ volatile("rdtsc" : "=a"(lo), "=d"(hi));
  return ((u64)hi << 32) | lo;
}

/* 64-by-32 division without libgcc: *n /= d, returning the remainder. */
static u32 divide(u64 *n, u32 d) {
  u32 hi = (u32)(*n >> 32), lo = (u32)*n, qhi = hi / d, r = hi % d, qlo;
  __asm__("divl %4" : "=a"(qlo), "=d"(r) : "a"(lo), "d"(r), "rm"(d));
  *n = ((u64)qhi << 32) | qlo;
  return r;
}

static u32 parse(const char *s) {
  u32 v = 0;
  while (*s >= '0' && *s <= '9') v = v * 10 + (u32)(*s++ - '0');
  return v;
}

void bench_main(u32 *sp) {
  char **argv = (char **)(sp + 1);
  int ozmos = sp[0] > 1 && argv[1][0] == 'o';
  u32 calls = sp[0] > 2 ? parse(argv[2]) : 100000;
  if (calls == 0) calls = 1;
  u32 nr_open = ozmos ? 4 : 5, nr_write = ozmos ? 1 : 4, nr_exit = ozmos ? 2 : 1;
  int fd = gate3(nr_open, (u32) "/dev/null", 1, 0);
  int status = fd < 0;
  if (fd >= 0) {
    for (u32 i = 0; i < calls / 10; i++) gate3(nr_write, (u32)fd, (u32) "x", 1); /* warm up */
    u32 per_batch = calls / 10 ? calls / 10 : 1;
    u64 cycles = ~(u64)0;
    for (int b = 0; b < 10; b++) {
      u64 start = rdtsc();
      for (u32 i = 0; i < per_batch; i++) gate3(nr_write, (u32)fd, (u32) "x", 1);
      u64 spent = rdtsc() - start;
      if (spent < cycles) cycles = spent;
    }
    divide(&cycles, per_batch);
    char text[24];
    int i = 23;
    text[i] = '\n';
    do text[--i] = (char)('0' + divide(&cycles, 10));
    while (cycles);
    gate3(nr_write, 1, (u32)(text + i), (u32)(24 - i));
  }
  gate3(nr_exit, (u32)status, 0, 0);
  for (;;) {
  }
}

__asm__(
    ".text\n.globl _start\n_start:\n  mov %esp, %eax\n  and $-16, %esp\n  sub $12, %esp\n"
    "  push %eax\n  call bench_main\n  hlt\n");
