/* Pointers and lengths that do not lie in the program's memory, and paths
 * that never end. g_tail is the program's only zero-initialised object, so
 * it closes the last segment, and the page after it is unmapped. It is
 * filled with 'Z': a bad call that leaked any of it would show on stdout.
 * It is larger than ozrun's 1 MiB transfer chunk, so that a range that
 * runs off the end only after a few good chunks is tested too. */
#include "oz_test.h"

#define S(text) ((u32)(text))
#define BUF ((u32)g_buf)
#define TAIL_SIZE (3u << 20)

static char g_tail[TAIL_SIZE] __attribute__((aligned(4096)));

#define TAIL ((u32)g_tail)
#define TAIL_END (TAIL + TAIL_SIZE)
#define CODE ((u32)&main) /* mapped, read-only */
#define NULL_PAGE 0x10u
#define TOP_PAGE 0xfffff000u

enum { STREAM, DEVNULL };

static const struct oz_step k_steps[] = {
    {"write past the end", OZ_WRITE, {1, TAIL_END, 1}, -14},
    {"write null", OZ_WRITE, {1, 0, 4}, -14},
    {"write null page", OZ_WRITE, {1, NULL_PAGE, 4}, -14},
    {"write top page", OZ_WRITE, {1, TOP_PAGE, 4}, -14},
    {"write wraps", OZ_WRITE, {1, 0xffffffffu, 2}, -14},
    {"write runs off the end", OZ_WRITE, {1, TAIL_END - 2, 4}, -14},
    {"write huge length", OZ_WRITE, {1, TAIL, 0x7fffffff}, -14},
    {"write off the end after chunks", OZ_WRITE, {1, TAIL, TAIL_SIZE + 1}, -14},
    {"open /dev/null", OZ_OPEN, {S("/dev/null"), 1, 0}, 3, 1 + DEVNULL},
    {"write several chunks", OZ_WRITE, {SLOT(DEVNULL), TAIL, TAIL_SIZE}, TAIL_SIZE},
    {"close /dev/null", OZ_CLOSE, {SLOT(DEVNULL)}, 0},
    {"write nothing", OZ_WRITE, {1, TAIL, 0}, 0},
    {"write nothing from null", OZ_WRITE, {1, 0, 0}, 0},
    {"read null page", OZ_READ, {0, NULL_PAGE, 4}, -14},
    {"read into code", OZ_READ, {0, CODE, 4}, -14},
    {"read huge length", OZ_READ, {0, TAIL, 0x7fffffff}, -14},
    {"read runs off the end", OZ_READ, {0, TAIL_END - 2, 4}, -14},
    {"read nothing", OZ_READ, {0, BUF, 0}, 0},
    /* Nothing was taken from standard input by the failed reads. */
    {"read input intact", OZ_READ, {0, BUF, 100}, 10, 0, "stdin-data"},
    {"open null page", OZ_OPEN, {NULL_PAGE, 0, 0}, -14},
    {"open unterminated", OZ_OPEN, {TAIL_END - 100, 0, 0}, -14},
    {"open too long", OZ_OPEN, {TAIL, 0, 0}, -36},
    {"mkdir null page", OZ_MKDIR, {NULL_PAGE}, -14},
    {"chdir null page", OZ_CHDIR, {NULL_PAGE}, -14},
    {"unlink unterminated", OZ_UNLINK, {TAIL_END - 10}, -14},
    {"writefile bad data", OZ_WRITEFILE, {S("wf.txt"), NULL_PAGE, 4}, -14},
    {"writefile huge length", OZ_WRITEFILE, {S("wf.txt"), TAIL, 0x7fffffff}, -14},
    {"writefile off the end after chunks", OZ_WRITEFILE, {S("wf.txt"), TAIL, TAIL_SIZE + 1}, -14},
    {"writefile several chunks", OZ_WRITEFILE, {S("big.bin"), TAIL, TAIL_SIZE}, 0},
    {"writefile bad path", OZ_WRITEFILE, {NULL_PAGE, S("x"), 1}, -14},
    {"getcwd null page", OZ_GETCWD, {NULL_PAGE, 100}, -14},
    {"getcwd into code", OZ_GETCWD, {CODE, 100}, -14},
    {"pipe null page", OZ_PIPE, {NULL_PAGE}, -14},
    {"pipe into code", OZ_PIPE, {CODE}, -14},
    {"stream bad path", OZ_STREAM_BEGIN, {NULL_PAGE}, -14},
    {"stream begin", OZ_STREAM_BEGIN, {S("bad.txt")}, ANY_OK, 1 + STREAM},
    {"stream write off the end after chunks",
     OZ_STREAM_WRITE,
     {SLOT(STREAM), TAIL, TAIL_SIZE + 1},
     -14},
    /* A stream that saw a failed write stays failed and is never published. */
    {"stream write after failure", OZ_STREAM_WRITE, {SLOT(STREAM), S("ok"), 2}, -5},
    {"stream end after failure", OZ_STREAM_END, {SLOT(STREAM)}, -5},
};

int main(int argc, char **argv) {
  (void)argc;
  (void)argv;
  for (u32 i = 0; i < TAIL_SIZE; i++) g_tail[i] = 'Z';
  oz_run_steps(k_steps, sizeof k_steps / sizeof k_steps[0]);

  /* A path whose bytes straddle a page boundary is read whole. */
  const char name[] = "cross.txt";
  char *at = g_tail + 4096 - 4;
  for (u32 i = 0; i < sizeof name; i++) at[i] = name[i];
  oz_check("writefile path across pages", OZ(OZ_WRITEFILE, at, "crossed", 7), 0);
  for (u32 i = 0; i < sizeof name; i++) at[i] = 'Z';

  /* The failed pipes left no descriptors behind: the next one is 3. */
  int fd = OZ(OZ_OPEN, "cross.txt", 0, 0);
  oz_check("no descriptor leaked", fd, 3);
  OZ(OZ_CLOSE, fd, 0, 0);

  /* Stack memory just above the arguments is readable, the buffer itself. */
  char local[16] = "from the stack\n";
  oz_check("write from the stack", OZ(OZ_WRITE, 1, local, 15), 15);
  return oz_report();
}
