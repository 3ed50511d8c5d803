/* mmap and munmap: where mappings may go, what they hold, and that memory
 * the program unmaps is gone, for the program and for the services.
 *   (no argument)  the table of calls and checks
 *   touch          map, unmap, then touch the unmapped page: the program
 *                  must die of SIGSEGV after printing "unmapped"
 *   store          map pages.bin read-only and store into it: the program
 *                  must die of SIGSEGV after printing "read-only"
 * Files in the working directory, made by the host test: "pages.bin", 4196
 * bytes, 'A' to 'Z' over and over (byte i is 'A' + i % 26); "digits.txt",
 * "0123456789". */
#include "oz_test.h"

#define PAGE 4096u
#define PAGE_FLOOR(a) ((uint32_t)(a) & ~(PAGE - 1))
#define PAGE_CEIL(a) PAGE_FLOOR((uint32_t)(a) + PAGE - 1)
#define FILE_SIZE 4196u

/* Linux's numbering. */
#define PROT_NONE 0
#define PROT_READ 1
#define PROT_WRITE 2
#define PROT_RW (PROT_READ | PROT_WRITE)
#define MAP_SHARED 0x01
#define MAP_PRIVATE 0x02
#define MAP_FIXED 0x10
#define MAP_ANONYMOUS 0x20
#define MAP_32BIT 0x40
#define MAP_FIXED_NOREPLACE 0x100000
#define ANON (MAP_PRIVATE | MAP_ANONYMOUS)
#define NO_FD 0xffffffffu

extern char _end[]; /* the end of the image: its last segment's last byte */

static int map(uint32_t addr, uint32_t len, uint32_t prot, uint32_t flags, uint32_t fd,
               uint32_t offset) {
  return oz_gate(OZ_MMAP, addr, len, prot, flags, fd, offset);
}

static int unmap(uint32_t addr, uint32_t len) { return OZ(OZ_MUNMAP, addr, len, 0); }

/* The same call entered through the vDSO (sysenter or the 32-bit syscall):
 * the kernel then reports the call at the vDSO's landing pad. */
uint32_t g_vdso_entry __attribute__((section(".data")));
int vdso_gate(uint32_t nr, uint32_t b, uint32_t c, uint32_t d, uint32_t s, uint32_t di,
              uint32_t bp);
__asm__(
    ".text\n"
    "vdso_gate:\n"
    "  push %ebp\n  push %ebx\n  push %esi\n  push %edi\n"
    "  mov 20(%esp), %eax\n  mov 24(%esp), %ebx\n  mov 28(%esp), %ecx\n"
    "  mov 32(%esp), %edx\n  mov 36(%esp), %esi\n  mov 40(%esp), %edi\n"
    "  mov 44(%esp), %ebp\n"
    "  call *g_vdso_entry\n"
    "  pop %edi\n  pop %esi\n  pop %ebx\n  pop %ebp\n"
    "  ret\n");

#define AT_SYSINFO 32
#define AT_SYSINFO_EHDR 33

static uint32_t aux_value(int argc, char **argv, uint32_t type) {
  char **p = argv + argc + 1;
  while (*p) p++;
  for (uint32_t *aux = (uint32_t *)(p + 1); aux[0] != 0; aux += 2)
    if (aux[0] == type) return aux[1];
  return 0;
}

/* A mapping's address, or an error in -4095..-1 as on Linux. */
static int is_error(int r) { return r < 0 && r >= -4095; }

/* A good mapping: page-aligned, past the image, below the stack. */
static void check_placed(const char *what, int r, uint32_t len) {
  uint32_t at = (uint32_t)r;
  char here;
  int ok = !is_error(r) && at % PAGE == 0 && at >= PAGE_CEIL(_end) && at + len <= (uint32_t)&here;
  if (!ok) oz_puts(1, "  (an error, or outside the room between image and stack)\n");
  oz_check(what, ok, 1);
}

/* Reads 4 bytes of digits.txt into `at`: the result, and for a failed read
 * whether the file's first byte was left for the next read. */
static void check_read(const char *what, uint32_t at, int want) {
  int fd = OZ(OZ_OPEN, "digits.txt", 0, 0);
  int got = OZ(OZ_READ, fd, at, 4);
  oz_check(what, got, want);
  char next = 0;
  OZ(OZ_READ, fd, &next, 1);
  if (want < 0) oz_check(what, next, '0');
  if (want == 4) oz_check(what, ((volatile char *)at)[3], '3');
  OZ(OZ_CLOSE, fd, 0, 0);
}

static int g_devnull __attribute__((section(".data")));

static void check_write(const char *what, uint32_t at, uint32_t len, int want) {
  oz_check(what, OZ(OZ_WRITE, g_devnull, at, len), want);
}

static int bytes_are(const volatile char *p, uint32_t n, char want) {
  for (uint32_t i = 0; i < n; i++)
    if (p[i] != want) return 0;
  return 1;
}

static int pattern_from(const volatile char *p, uint32_t n, uint32_t first) {
  for (uint32_t i = 0; i < n; i++)
    if (p[i] != (char)('A' + (first + i) % 26)) return 0;
  return 1;
}

struct MapRow {
  const char *what;
  uint32_t addr, len, prot, flags, fd, offset;
  int want;
};

/* Slots the rows name by these values stand for addresses and descriptors
 * known only at run time. */
#define CODE_PAGE 0xfffe0001u
#define DATA_PAGE 0xfffe0002u
#define STACK_PAGE 0xfffe0003u
#define FREE_PAGE_1 0xfffe0004u /* a free page in the room, plus one byte */
#define FILE_FD 0xfffe0005u
#define WRITE_ONLY_FD 0xfffe0006u
#define PIPE_FD 0xfffe0007u
#define DIR_FD 0xfffe0008u
#define VDSO_PAGE 0xfffe0009u
#define STACK_ROOM 0xfffe000au       /* 4 MiB below the stack: room it may grow into */
#define BELOW_STACK_ROOM 0xfffe000bu /* 32 MiB below the stack: free room */
static uint32_t g_values[12] __attribute__((section(".data")));
static uint32_t value(uint32_t v) {
  return (v & 0xfffffff0u) == 0xfffe0000u ? g_values[v & 0xf] : v;
}

static const struct MapRow REFUSED[] = {
    {"length 0", 0, 0, PROT_RW, ANON, NO_FD, 0, -22},
    {"neither private nor shared", 0, PAGE, PROT_RW, MAP_ANONYMOUS, NO_FD, 0, -22},
    {"shared", 0, PAGE, PROT_RW, MAP_SHARED | MAP_ANONYMOUS, NO_FD, 0, -22},
    {"shared, validated", 0, PAGE, PROT_RW, 0x03 | MAP_ANONYMOUS, NO_FD, 0, -22},
    {"a flag not offered", 0, PAGE, PROT_RW, ANON | MAP_32BIT, NO_FD, 0, -22},
    {"a prot not offered", 0, PAGE, 0x8, ANON, NO_FD, 0, -22},
    {"offset not page-aligned", 0, PAGE, PROT_READ, MAP_PRIVATE, FILE_FD, 100, -22},
    {"fixed address not page-aligned", FREE_PAGE_1, PAGE, PROT_RW, ANON | MAP_FIXED, NO_FD, 0, -22},
    {"larger than the room", 0, 0xfffff000u, PROT_RW, ANON, NO_FD, 0, -12},
    {"no such descriptor", 0, PAGE, PROT_READ, MAP_PRIVATE, 77, 0, -9},
    {"write-only descriptor", 0, PAGE, PROT_READ, MAP_PRIVATE, WRITE_ONLY_FD, 0, -13},
    {"a pipe", 0, PAGE, PROT_READ, MAP_PRIVATE, PIPE_FD, 0, -19},
    {"a directory", 0, PAGE, PROT_READ, MAP_PRIVATE, DIR_FD, 0, -19},
    {"fixed over the code", CODE_PAGE, PAGE, PROT_RW, ANON | MAP_FIXED, NO_FD, 0, -12},
    {"fixed over the data", DATA_PAGE, PAGE, PROT_RW, ANON | MAP_FIXED, NO_FD, 0, -12},
    {"fixed over the stack", STACK_PAGE, PAGE, PROT_RW, ANON | MAP_FIXED, NO_FD, 0, -12},
    {"fixed below the image", 0x100000, PAGE, PROT_RW, ANON | MAP_FIXED, NO_FD, 0, -12},
    {"fixed over the vDSO", VDSO_PAGE, PAGE, PROT_RW, ANON | MAP_FIXED, NO_FD, 0, -12},
    {"no-replace over the code", CODE_PAGE, PAGE, PROT_RW, ANON | MAP_FIXED_NOREPLACE, NO_FD, 0,
     -12},
    /* The host test runs this with an 8 MiB stack limit. */
    {"fixed in the stack's room", STACK_ROOM, PAGE, PROT_RW, ANON | MAP_FIXED, NO_FD, 0, -12},
    {"fixed from free room into the stack's", BELOW_STACK_ROOM, (32u << 20) - (4u << 20) + PAGE,
     PROT_RW, ANON | MAP_FIXED, NO_FD, 0, -12},
};

static void refusals(uint32_t vdso) {
  char here;
  int fds[2];
  OZ(OZ_PIPE, fds, 0, 0);
  int free_page = map(0, PAGE, PROT_RW, ANON, NO_FD, 0);
  unmap((uint32_t)free_page, PAGE);
  g_values[CODE_PAGE & 0xf] = PAGE_FLOOR(&map);
  g_values[DATA_PAGE & 0xf] = PAGE_FLOOR(&g_devnull);
  g_values[STACK_PAGE & 0xf] = PAGE_FLOOR(&here);
  g_values[FREE_PAGE_1 & 0xf] = (uint32_t)free_page + 1;
  g_values[FILE_FD & 0xf] = (uint32_t)OZ(OZ_OPEN, "pages.bin", 0, 0);
  g_values[WRITE_ONLY_FD & 0xf] = (uint32_t)OZ(OZ_OPEN, "pages.bin", 1, 0);
  g_values[PIPE_FD & 0xf] = (uint32_t)fds[0];
  g_values[DIR_FD & 0xf] = (uint32_t)OZ(OZ_OPEN, ".", 0, 0);
  g_values[VDSO_PAGE & 0xf] = vdso;
  g_values[STACK_ROOM & 0xf] = PAGE_FLOOR(&here) - (4u << 20);
  g_values[BELOW_STACK_ROOM & 0xf] = PAGE_FLOOR(&here) - (32u << 20);
  for (uint32_t i = 0; i < sizeof REFUSED / sizeof REFUSED[0]; i++) {
    const struct MapRow *r = &REFUSED[i];
    oz_check(r->what, map(value(r->addr), r->len, r->prot, r->flags, value(r->fd), r->offset),
             r->want);
  }
  oz_check("munmap not page-aligned", unmap((uint32_t)free_page + 1, PAGE), -22);
  oz_check("munmap of nothing", unmap((uint32_t)free_page, 0), -22);
  oz_check("munmap of the code", unmap(PAGE_FLOOR(&map), PAGE), -22);
  oz_check("munmap of the stack", unmap(PAGE_FLOOR(&here), PAGE), -22);
  oz_check("munmap of free room", unmap((uint32_t)free_page, PAGE), 0);
  uint32_t far = PAGE_FLOOR(&here) - (32u << 20);
  oz_check("fixed in free room below the stack's",
           map(far, PAGE, PROT_RW, ANON | MAP_FIXED, NO_FD, 0), (int)far);
  unmap(far, PAGE);
  OZ(OZ_CLOSE, fds[0], 0, 0);
  OZ(OZ_CLOSE, fds[1], 0, 0);
  for (uint32_t v = FILE_FD; v <= DIR_FD; v++) OZ(OZ_CLOSE, value(v), 0, 0);
}

static void anonymous(void) {
  int r = map(0, 2 * PAGE, PROT_RW, ANON, NO_FD, 0);
  check_placed("anonymous read-write", r, 2 * PAGE);
  volatile char *p = (volatile char *)r;
  oz_check("anonymous starts zero", bytes_are(p, 2 * PAGE, 0), 1);
  p[0] = 'x';
  p[2 * PAGE - 1] = 'y';
  check_read("read into anonymous", (uint32_t)r + PAGE - 2, 4);
  check_write("write from anonymous", (uint32_t)r, 2 * PAGE, 2 * PAGE);
  oz_check("munmap anonymous", unmap((uint32_t)r, 2 * PAGE), 0);
  check_read("read into unmapped", (uint32_t)r, -14);
  check_write("write from unmapped", (uint32_t)r + PAGE, 1, -14);

  r = map(0, PAGE, PROT_READ, ANON, NO_FD, 0);
  check_placed("anonymous read-only", r, PAGE);
  check_read("read into read-only", (uint32_t)r, -14);
  check_write("write from read-only", (uint32_t)r, PAGE, PAGE);
  unmap((uint32_t)r, PAGE);

  r = map(0, PAGE, PROT_NONE, ANON, NO_FD, 0);
  check_placed("anonymous, no access", r, PAGE);
  check_read("read into no access", (uint32_t)r, -14);
  check_write("write from no access", (uint32_t)r, 1, -14);
  unmap((uint32_t)r, PAGE);
}

static void files(void) {
  int fd = OZ(OZ_OPEN, "pages.bin", 0, 0);
  int r = map(0, FILE_SIZE, PROT_READ, MAP_PRIVATE, fd, 0);
  check_placed("file read-only", r, FILE_SIZE);
  volatile char *p = (volatile char *)r;
  oz_check("file's bytes", pattern_from(p, FILE_SIZE, 0), 1);
  oz_check("past the file's end, zeros", bytes_are(p + FILE_SIZE, 2 * PAGE - FILE_SIZE, 0), 1);
  check_read("read into a read-only file mapping", (uint32_t)r, -14);
  check_write("write from a file mapping", (uint32_t)r, FILE_SIZE, FILE_SIZE);
  /* The mapping did not move the descriptor's position. */
  char first[2] = {0, 0};
  oz_check("position untouched", OZ(OZ_READ, fd, first, 1), 1);
  oz_check("position untouched: first byte", first[0], 'A');
  unmap((uint32_t)r, FILE_SIZE);

  r = map(0, 100, PROT_READ, MAP_PRIVATE, fd, PAGE);
  check_placed("file from its second page", r, 100);
  oz_check("second page's bytes", pattern_from((volatile char *)r, FILE_SIZE - PAGE, PAGE), 1);
  unmap((uint32_t)r, 100);

  /* A private mapping is a copy: writing to it leaves the file alone. */
  r = map(0, FILE_SIZE, PROT_RW, MAP_PRIVATE, fd, 0);
  check_placed("file read-write", r, FILE_SIZE);
  p = (volatile char *)r;
  p[0] = 'a';
  check_read("read into a writable file mapping", (uint32_t)r + 10, 4);
  oz_check("the copy changed", p[0] == 'a' && p[13] == '3' && p[14] == 'O', 1);
  unmap((uint32_t)r, FILE_SIZE);
  OZ(OZ_CLOSE, fd, 0, 0);
}

static void fixed(void) {
  int r = map(0, 3 * PAGE, PROT_RW, ANON, NO_FD, 0);
  check_placed("three pages", r, 3 * PAGE);
  uint32_t at = (uint32_t)r;
  volatile char *p = (volatile char *)r;
  p[0] = 'x';
  oz_check("munmap the middle page", unmap(at + PAGE, PAGE), 0);
  check_read("first page kept", at, 4);
  check_read("middle page gone", at + PAGE, -14);
  check_read("last page kept", at + 2 * PAGE, 4);
  oz_check("fixed into the hole", map(at + PAGE, PAGE, PROT_RW, ANON | MAP_FIXED, NO_FD, 0),
           (int)(at + PAGE));
  check_read("the hole filled", at + PAGE, 4);
  oz_check("no-replace over a mapping",
           map(at, 3 * PAGE, PROT_RW, ANON | MAP_FIXED_NOREPLACE, NO_FD, 0), -17);
  oz_check("fixed over own mappings", map(at, 3 * PAGE, PROT_READ, ANON | MAP_FIXED, NO_FD, 0),
           (int)at);
  oz_check("replaced: zero again", bytes_are(p, 3 * PAGE, 0), 1);
  check_read("replaced: read-only now", at + 2 * PAGE, -14);
  oz_check("munmap all", unmap(at, 3 * PAGE), 0);
  oz_check("no-replace into free room",
           map(at, PAGE, PROT_RW, ANON | MAP_FIXED_NOREPLACE, NO_FD, 0), (int)at);
  unmap(at, PAGE);

  /* A hint is taken where the room is free, and dropped elsewhere. */
  oz_check("free hint taken", map(at, PAGE, PROT_RW, ANON, NO_FD, 0), (int)at);
  unmap(at, PAGE);
  r = map(PAGE_FLOOR(&map), PAGE, PROT_RW, ANON, NO_FD, 0);
  check_placed("hint over the code dropped", r, PAGE);
  unmap((uint32_t)r, PAGE);
}

static void through_the_vdso(void) {
  int r = vdso_gate(OZ_MMAP, 0, PAGE, PROT_RW, ANON, NO_FD, 0);
  check_placed("mmap through the vDSO", r, PAGE);
  check_read("read into it", (uint32_t)r, 4);
  oz_check("munmap through the vDSO", vdso_gate(OZ_MUNMAP, (uint32_t)r, PAGE, 0, 0, 0, 0), 0);
  check_read("read into it, unmapped", (uint32_t)r, -14);
}

static void touch_after_munmap(void) {
  int r = map(0, PAGE, PROT_RW, ANON, NO_FD, 0);
  volatile char *p = (volatile char *)r;
  p[0] = 'x';
  unmap((uint32_t)r, PAGE);
  oz_puts(1, "unmapped\n");
  p[0] = 'y';
  oz_puts(1, "survived\n");
}

static void store_into_read_only_file(void) {
  int fd = OZ(OZ_OPEN, "pages.bin", 0, 0);
  volatile char *p = (volatile char *)map(0, FILE_SIZE, PROT_READ, MAP_PRIVATE, fd, 0);
  oz_puts(1, p[0] == 'A' ? "read-only\n" : "not mapped\n");
  p[0] = 'a';
  oz_puts(1, "survived\n");
}

int main(int argc, char **argv) {
  if (argc > 1 && oz_streq(argv[1], "touch")) {
    touch_after_munmap();
    return 1;
  }
  if (argc > 1 && oz_streq(argv[1], "store")) {
    store_into_read_only_file();
    return 1;
  }
  g_devnull = OZ(OZ_OPEN, "/dev/null", 1, 0);
  /* On the KVM engine (argument "kvm") nothing of the host is mapped. */
  int on_kvm = argc > 1 && oz_streq(argv[1], "kvm");
  uint32_t vdso = on_kvm ? 0 : aux_value(argc, argv, AT_SYSINFO_EHDR);
  g_vdso_entry = on_kvm ? 0 : aux_value(argc, argv, AT_SYSINFO);
  if (!on_kvm) oz_check("the vDSO found", vdso != 0 && g_vdso_entry != 0, 1);
  refusals(vdso);
  anonymous();
  files();
  fixed();
  if (g_vdso_entry) through_the_vdso();
  return oz_report();
}
