/* Pointers and lengths that do not lie in the program's memory, and paths
 * that never end. g_tail is the program's only zero-initialised object, so
 * it closes the last segment, and the page after it is unmapped. It is
 * filled with 'Z': a bad call that leaked any of it would show on stdout.
 * It is larger than ozrun's 1 MiB transfer chunk, so that a range that
 * runs off the end only after a few good chunks is tested too.
 * The edges of the segments and of the stack come from the program's own
 * headers and initial stack, as the kernel laid them out. */
#include "oz_test.h"

#define S(text) ((uint32_t)(text))
#define BUF ((uint32_t)g_buf)
#define TAIL_SIZE (3u << 20)

static char g_tail[TAIL_SIZE] __attribute__((aligned(4096)));

#define TAIL ((uint32_t)g_tail)
#define TAIL_END (TAIL + TAIL_SIZE)
#define CODE ((uint32_t)&main) /* mapped, read-only */
#define NULL_PAGE 0x10u
#define TOP_PAGE 0xfffff000u

enum { STREAM, DEVNULL };

static const struct OzStep STEPS[] = {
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
    /* Nothing of the text is placed before the end. */
    {"getcwd runs off the end", OZ_GETCWD, {TAIL_END - 2, 100}, -14},
    {"getcwd placed nothing", OZ_WRITE, {1, 0, 0}, 0, 0, "ZZ", 2, g_tail + TAIL_SIZE - 2},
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

/* ---- segment and stack edges ---- */

#define PT_LOAD 1
#define PF_W 2
#define AT_EXECFN 31
#define PAGE 4096u
#define PAGE_FLOOR(a) ((uint32_t)(a) & ~(PAGE - 1))
#define PAGE_CEIL(a) PAGE_FLOOR((uint32_t)(a) + PAGE - 1)

struct ElfHeader {
  unsigned char ident[16];
  unsigned short type, machine;
  uint32_t version, entry, phoff, shoff, flags;
  unsigned short ehsize, phentsize, phnum, shentsize, shnum, shstrndx;
};
struct ProgramHeader {
  uint32_t type, offset, vaddr, paddr, filesz, memsz, flags, align;
};
extern const struct ElfHeader __ehdr_start;

/* A read-only data segment and the writable one whose first page follows
 * its last page at once (the linker's usual layout). */
struct Segments {
  uint32_t read_only_start, read_only_end; /* its bytes, as the header gives them */
  uint32_t writable_page;                  /* first page of the next segment, writable; 0: none */
};

static struct Segments find_segments(void) {
  struct Segments found = {0, 0, 0};
  const char *base = (const char *)&__ehdr_start;
  const struct ProgramHeader *ph = (const struct ProgramHeader *)(base + __ehdr_start.phoff);
  for (uint32_t i = 0; i < __ehdr_start.phnum; i++) {
    if (ph[i].type != PT_LOAD) continue;
    if (!(ph[i].flags & PF_W) && (uint32_t)&main - ph[i].vaddr >= ph[i].memsz) {
      found.read_only_start = ph[i].vaddr;
      found.read_only_end = ph[i].vaddr + ph[i].memsz;
    }
    if ((ph[i].flags & PF_W) && found.read_only_end &&
        PAGE_FLOOR(ph[i].vaddr) == PAGE_CEIL(found.read_only_end))
      found.writable_page = PAGE_FLOOR(ph[i].vaddr);
  }
  return found;
}

/* The stack's top is the end of the page that holds the program's path,
 * the last thing execve puts there; on the KVM engine (argument "kvm"), the
 * end of the last argument's text, which that engine puts at the top. */
static uint32_t stack_top(int argc, char **argv) {
  if (argc > 1 && oz_streq(argv[argc - 1], "kvm"))
    return (uint32_t)argv[argc - 1] + oz_strlen(argv[argc - 1]) + 1;
  char **p = argv + argc + 1;
  while (*p) p++;
  for (uint32_t *aux = (uint32_t *)(p + 1); aux[0] != 0; aux += 2)
    if (aux[0] == AT_EXECFN) return PAGE_CEIL(aux[1] + oz_strlen((const char *)aux[1]) + 1);
  return 0;
}

/* Reads `len` bytes of "0123456789..." at `at` from a fresh file: the
 * result, and whether the file still has its first byte to give (a failed
 * read must take nothing). */
static int read_digits(uint32_t at, uint32_t len, int *intact) {
  int fd = OZ(OZ_OPEN, "digits.txt", 0, 0);
  int got = OZ(OZ_READ, fd, at, len);
  char next = 0;
  int after = OZ(OZ_READ, fd, &next, 1);
  *intact = after == 1 && next == "0123456789"[got > 0 ? got : 0];
  OZ(OZ_CLOSE, fd, 0, 0);
  return got;
}

/* Checks the read's result; a failed read must have taken nothing. */
static void check_read(const char *what, uint32_t at, uint32_t len, int want) {
  int intact;
  int got = read_digits(at, len, &intact);
  oz_check(what, got, want);
  if (want < 0) oz_check(what, intact, 1);
}

static void check_edges(int argc, char **argv) {
  OZ(OZ_WRITEFILE, "digits.txt", "0123456789", 10);
  int devnull = OZ(OZ_OPEN, "/dev/null", 1, 0);

  struct Segments seg = find_segments();
  oz_check("a read-only data segment found", seg.read_only_end != 0, 1);
  check_read("read into a read-only segment", seg.read_only_start, 4, -14);
  /* Memory is mapped in whole pages: the rest of a segment's last page is
   * readable too, but no more writable than the segment. */
  uint32_t last = seg.read_only_end - 1;
  oz_check("write from a segment's last byte on", OZ(OZ_WRITE, devnull, last, 2), 2);
  check_read("read into a segment's last byte on", last, 2, -14);
  if (seg.writable_page) {
    /* Across the edge from read-only into writable memory. */
    uint32_t edge = seg.writable_page - 2;
    oz_check("write across a segment edge", OZ(OZ_WRITE, devnull, edge, 4), 4);
    check_read("read across into a writable segment", edge, 4, -14);
    check_read("read just after the edge", seg.writable_page, 4, 4);
  } else {
    oz_puts(1, "skip: no writable segment right after a read-only one\n");
  }

  uint32_t top = stack_top(argc, argv);
  oz_check("the stack's top found", top != 0, 1);
  check_read("read into the stack's last byte", top - 1, 1, 1);
  oz_check("the stack's last byte placed", *(volatile char *)(top - 1), '0');
  check_read("read past the stack's top", top - 1, 2, -14);
  oz_check("write past the stack's top", OZ(OZ_WRITE, devnull, top - 2, 3), -14);

  /* The stack grows as the program touches it, long after start. */
  char here;
  volatile char *deep = (volatile char *)PAGE_FLOOR(&here) - (512u << 10);
  *deep = 1;
  check_read("read into stack grown into", (uint32_t)deep, 4, 4);
  /* Room it may still grow into but never touched: the kernel decides
   * (Linux 6.5 on never grows a stack for a copy); the input is kept
   * either way. */
  int intact;
  int got = read_digits((uint32_t)deep - (2u << 20), 4, &intact);
  oz_check("read into untouched stack room", got == 4 || (got == -14 && intact), 1);

  OZ(OZ_CLOSE, devnull, 0, 0);
  OZ(OZ_UNLINK, "digits.txt", 0, 0);
}

int main(int argc, char **argv) {
  for (uint32_t i = 0; i < TAIL_SIZE; i++) g_tail[i] = 'Z';
  oz_run_steps(STEPS, sizeof STEPS / sizeof STEPS[0]);
  check_edges(argc, argv);

  /* A path whose bytes straddle a page boundary is read whole. */
  const char name[] = "cross.txt";
  char *at = g_tail + 4096 - 4;
  for (uint32_t i = 0; i < sizeof name; i++) at[i] = name[i];
  oz_check("writefile path across pages", OZ(OZ_WRITEFILE, at, "crossed", 7), 0);
  for (uint32_t i = 0; i < sizeof name; i++) at[i] = 'Z';

  /* The failed pipes left no descriptors behind: the next one is 3. */
  int fd = OZ(OZ_OPEN, "cross.txt", 0, 0);
  oz_check("no descriptor leaked", fd, 3);
  OZ(OZ_CLOSE, fd, 0, 0);

  /* Stack memory just above the arguments is readable, the buffer itself. */
  char local[16] = "from the stack\n";
  oz_check("write from the stack", OZ(OZ_WRITE, 1, local, 15), 15);
  return oz_report();
}
