/* One action per run, chosen by argv[1], for the host tests of exit
 * statuses, signals, fault rules, atomic replacement and the trace:
 *   args                 print each argument on its own line; exit with argc
 *   exit N               _exit(N)
 *   segv | ill           die of SIGSEGV / SIGILL
 *   code-write           store into the program's own code
 *   write S...           write each S to stdout with one call each
 *   cat                  copy stdin to stdout in 64-byte reads
 *   open PATH            open PATH to create it; exit 0 if that worked
 *   writefile PATH S     writefile; exit 0 if that worked
 *   stream PATH S...     stream each S (resending what was not accepted),
 *                        stopping at a failed write; exit 0 if end gave 0
 *   via-fd PATH LINK writefile|stream|open S
 *                        open PATH (write, create, truncate) as descriptor
 *                        N, then write S to the path LINK followed by N's
 *                        digits (open: open it and write S there);
 *                        exit 0 if that worked
 *   stream-noend PATH S  begin and write, then exit without ending
 *   stream-crash PATH S  begin and write, then die of SIGSEGV
 *   hang                 print "ready", then wait for stdin to end
 *   spin                 loop for ever without a single service call
 *   usleep USEC          usleep; exit 0 if that gave 0
 *   ticks N USEC         write "." N times, USEC apart; exit 7
 *   trace                a fixed run of calls for the trace format test
 *   entry                print the entry registers, the direction flag and
 *                        the word after the argument vector, in hex */
#include "oz_test.h"

static char g_data[64] __attribute__((section(".data")));

static int stream_out(const char *path, char **pieces, int count, int end) {
  int h = OZ(OZ_STREAM_BEGIN, path, 0, 0);
  if (h < 0) return 2;
  for (int i = 0; i < count; i++) {
    const char *p = pieces[i];
    uint32_t left = oz_strlen(p);
    while (left > 0) {
      int n = OZ(OZ_STREAM_WRITE, h, p, left);
      if (n <= 0) goto done;
      p += n;
      left -= (uint32_t)n;
    }
  }
done:
  if (!end) return 0;
  return OZ(OZ_STREAM_END, h, 0, 0) == 0 ? 0 : 1;
}

static int via_descriptor(char **argv) {
  int fd = OZ(OZ_OPEN, argv[2], 0x241, 0x241);
  if (fd < 0) return 3;
  static char link[128] __attribute__((section(".data")));
  uint32_t n = 0;
  for (const char *p = argv[3]; *p && n < sizeof link - 12; p++) link[n++] = *p;
  char digits[12];
  int count = 0;
  do digits[count++] = (char)('0' + fd % 10);
  while ((fd /= 10) > 0);
  while (count > 0) link[n++] = digits[--count];
  link[n] = 0;
  if (oz_streq(argv[4], "stream")) return stream_out(link, argv + 5, 1, 1);
  if (oz_streq(argv[4], "open")) {
    int again = OZ(OZ_OPEN, link, 0x241, 0x241);
    uint32_t len = oz_strlen(argv[5]);
    return again >= 0 && OZ(OZ_WRITE, again, argv[5], len) == (int)len ? 0 : 1;
  }
  return OZ(OZ_WRITEFILE, link, argv[5], oz_strlen(argv[5])) == 0 ? 0 : 1;
}

static void trace_run(void) {
  OZ(OZ_WRITE, 1, "hi\n", 3);
  OZ(OZ_OPEN, "q\"\\\x01\xe9.txt", 0, 0);
  OZ(OZ_READ, 0, g_data, 4);
  oz_gate(400, 1, 2, 3, 4, 5, 6);
  OZ(OZ_WRITEFILE, "t.txt", "\x00\xff", 2);
  OZ(OZ_STREAM_WRITE, 77, "zz", 2);
  OZ(OZ_EXIT, 3, 0, 0);
}

static void put_hex(uint32_t v) {
  char text[9];
  for (int i = 7; i >= 0; i--, v >>= 4) text[i] = "0123456789abcdef"[v & 0xf];
  text[8] = 0;
  oz_puts(1, text);
}

/* "eax ecx edx ebx ebp esi edi", the direction flag, and the word after the
 * argument vector (Linux's null pointer there). */
static void show_entry(int argc, char **argv) {
  for (int i = 0; i < 7; i++) {
    put_hex(g_oz_entry[i]);
    oz_puts(1, i < 6 ? " " : "\n");
  }
  oz_puts(1, g_oz_entry[7] & 0x400 ? "df=1\n" : "df=0\n");
  put_hex((uint32_t)argv[argc]);
  oz_puts(1, "\n");
}

int main(int argc, char **argv) {
  const char *action = argc > 1 ? argv[1] : "";
  if (oz_streq(action, "entry")) {
    show_entry(argc, argv);
    return 0;
  }
  if (oz_streq(action, "args")) {
    for (int i = 0; i < argc; i++) {
      oz_puts(1, argv[i]);
      oz_puts(1, "\n");
    }
    return argc;
  }
  if (oz_streq(action, "exit")) OZ(OZ_EXIT, oz_atoi(argv[2]), 0, 0);
  if (oz_streq(action, "segv")) *(volatile int *)0 = 1;
  if (oz_streq(action, "ill")) __asm__ volatile("ud2");
  if (oz_streq(action, "code-write")) *(volatile char *)(uint32_t)&main = 0x90;
  if (oz_streq(action, "write")) {
    for (int i = 2; i < argc; i++) OZ(OZ_WRITE, 1, argv[i], oz_strlen(argv[i]));
    return 0;
  }
  if (oz_streq(action, "cat")) {
    int n;
    while ((n = OZ(OZ_READ, 0, g_data, 64)) > 0) OZ(OZ_WRITE, 1, g_data, n);
    return 0;
  }
  if (oz_streq(action, "open")) return OZ(OZ_OPEN, argv[2], 0x241, 0x241) >= 0 ? 0 : 1;
  if (oz_streq(action, "writefile"))
    return OZ(OZ_WRITEFILE, argv[2], argv[3], oz_strlen(argv[3])) == 0 ? 0 : 1;
  if (oz_streq(action, "stream")) return stream_out(argv[2], argv + 3, argc - 3, 1);
  if (oz_streq(action, "via-fd")) return via_descriptor(argv);
  if (oz_streq(action, "stream-noend")) return stream_out(argv[2], argv + 3, 1, 0);
  if (oz_streq(action, "stream-crash")) {
    stream_out(argv[2], argv + 3, 1, 0);
    *(volatile int *)0 = 1;
  }
  if (oz_streq(action, "hang")) {
    oz_puts(1, "ready\n");
    while (OZ(OZ_READ, 0, g_data, 64) > 0) {
    }
    return 0;
  }
  if (oz_streq(action, "spin"))
    for (;;) __asm__ volatile("" ::: "memory");
  if (oz_streq(action, "ticks")) {
    for (int i = oz_atoi(argv[2]); i > 0; i--) {
      OZ(OZ_WRITE, 1, ".", 1);
      OZ(OZ_USLEEP, oz_atoi(argv[3]), 0, 0);
    }
    return 7;
  }
  if (oz_streq(action, "usleep")) return OZ(OZ_USLEEP, oz_atoi(argv[2]), 0, 0) == 0 ? 0 : 1;
  if (oz_streq(action, "trace")) trace_run();
  oz_puts(2, "oz_actions: unknown action\n");
  return 100;
}
