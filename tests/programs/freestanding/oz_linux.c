/* A program that speaks Linux to ozrun. Every system call is an ozmos
 * service request, whatever the entry instruction; Linux numbers mean
 * nothing to ozrun beyond the ozmos service that has the same number.
 *   numbers    Linux calls through int 0x80, the vDSO entry, and the raw
 *              fast entry of this CPU (sysenter on Intel, syscall on AMD)
 *   syscall64  switch to 64-bit code and use `syscall`: ozrun must end the
 *              program there (its later output, "after", must not appear) */
#include "oz_test.h"

#define S(text) ((uint32_t)(text))
#define AT_SYSINFO 32
#define LINUX_GETPID 20

static const struct OzStep LINUX_NUMBERS[] = {
    {"linux getpid", 20, {0}, -38},
    {"linux mkdir", 39, {S("LEAKDIR"), 0755}, -38},
    {"linux brk", 45, {0}, -38},
    {"linux kill", 37, {0, 9}, -38},
    {"linux execve", 11, {S("/bin/sh"), 0, 0}, -38},
    {"linux clone", 120, {0}, -38},
    {"linux socketcall", 102, {1, 0}, -38},
    {"linux rt_sigaction", 174, {11, 0, 0}, -38},
    {"linux mmap2", 192, {0, 4096, 3}, -38},
    {"linux set_thread_area", 243, {0}, -38},
    {"linux exit_group", 252, {0}, -38},
    {"linux openat", 295, {(uint32_t)-100, S("LEAK"), 0x41}, -38},
    /* Linux write(1, ...) is ozmos open(path=1): a bad address. */
    {"linux write is ozmos open", 4, {1, S("LEAK\n"), 5}, -14},
    /* Linux open(path) is ozmos close(fd=path): no such descriptor. */
    {"linux open is ozmos close", 5, {S("LEAK"), 0, 0}, -9},
    /* Linux exit(7) is ozmos write(fd 7): not open. */
    {"linux exit is ozmos write", 1, {7, 0, 0}, -9},
    /* Linux close(1) is ozmos getkey: standard input is empty. */
    {"linux close is ozmos getkey", 6, {1}, -1},
};

static int via_vdso(uint32_t entry, uint32_t nr, uint32_t b, uint32_t c, uint32_t d) {
  int r;
  __asm__ volatile("call *%5" : "=a"(r) : "a"(nr), "b"(b), "c"(c), "d"(d), "S"(entry) : "memory");
  return r;
}

/* The vDSO's own calling sequence, with the instruction open-coded. The
 * kernel returns to the vDSO's landing pad, which pops the three saved
 * registers and returns to our caller. */
int raw_sysenter(uint32_t nr, uint32_t b, uint32_t c, uint32_t d);
int raw_syscall32(uint32_t nr, uint32_t b, uint32_t c, uint32_t d);
__asm__(
    ".text\n"
    "/* Loads nr, ebx, ecx, edx from the caller of raw_sysenter/raw_syscall32. */\n"
    "raw_entry_load:\n"
    "  mov 12(%esp), %eax\n  mov 16(%esp), %ebx\n  mov 20(%esp), %ecx\n  mov 24(%esp), %edx\n  "
    "ret\n"
    ".globl raw_sysenter\n"
    "raw_sysenter:\n"
    "  push %ebx\n  call raw_entry_load\n  call 1f\n  pop %ebx\n  ret\n"
    "1: push %ecx\n  push %edx\n  push %ebp\n  mov %esp, %ebp\n  sysenter\n"
    ".globl raw_syscall32\n"
    "raw_syscall32:\n"
    "  push %ebx\n  call raw_entry_load\n  call 2f\n  pop %ebx\n  ret\n"
    "2: push %ecx\n  push %edx\n  push %ebp\n  mov %ecx, %ebp\n  syscall\n");

static int cpu_is_intel(void) {
  uint32_t a, b, c, d;
  __asm__ volatile("cpuid" : "=a"(a), "=b"(b), "=c"(c), "=d"(d) : "a"(0));
  return b == 0x756e6547 && d == 0x49656e69 && c == 0x6c65746e; /* "GenuineIntel" */
}

static uint32_t find_vdso_entry(int argc, char **argv) {
  /* The KVM engine (last argument "kvm") lays out no environment or
   * auxiliary vector and maps no vDSO. */
  if (oz_streq(argv[argc - 1], "kvm")) return 0;
  char **p = argv + argc + 1; /* past argv's NULL: the environment */
  while (*p) p++;
  for (uint32_t *aux = (uint32_t *)(p + 1); aux[0] != 0; aux += 2)
    if (aux[0] == AT_SYSINFO) return aux[1];
  return 0;
}

static void numbers(int argc, char **argv) {
  oz_run_steps(LINUX_NUMBERS, sizeof LINUX_NUMBERS / sizeof LINUX_NUMBERS[0]);

  uint32_t entry = find_vdso_entry(argc, argv);
  if (!entry) {
    oz_puts(1, "skip: no vDSO entry\n");
    return;
  }
  oz_check("vdso ozmos write", via_vdso(entry, OZ_WRITE, 1, S("vdso\n"), 5), 5);
  oz_check("vdso linux getpid", via_vdso(entry, LINUX_GETPID, 0, 0, 0), -38);
  int intel = cpu_is_intel();
  int (*raw)(uint32_t, uint32_t, uint32_t, uint32_t) = intel ? raw_sysenter : raw_syscall32;
  oz_puts(1, intel ? "entry: sysenter\n" : "entry: syscall\n");
  oz_check("raw ozmos write", raw(OZ_WRITE, 1, S("raw\n"), 4), 4);
  oz_check("raw linux getpid", raw(LINUX_GETPID, 0, 0, 0), -38);
  /* All four argument registers arrive: ozmos writefile(path, data, len). */
  oz_check("raw writefile", raw(OZ_WRITEFILE, S("raw.txt"), S("fast entry"), 10), 0);
}

static void syscall64(void) {
  __asm__ volatile(
      "ljmp $0x33, $1f\n"
      ".code64\n"
      "1:\n"
      /* int 0x80 from 64-bit code is still an i386 call: served. */
      "  mov $1, %%eax\n  mov $1, %%ebx\n  mov %0, %%ecx\n  mov $3, %%edx\n  int $0x80\n"
      /* A Linux x86_64 exit_group(42), if it ever ran. */
      "  mov $231, %%eax\n  mov $42, %%edi\n  syscall\n"
      "  mov $1, %%eax\n  mov $1, %%ebx\n  mov %1, %%ecx\n  mov $6, %%edx\n  int $0x80\n"
      "  mov $2, %%eax\n  mov $7, %%ebx\n  int $0x80\n"
      "2: jmp 2b\n"
      ".code32\n"
      :
      : "i"("64\n"), "i"("after\n")
      : "memory");
}

int main(int argc, char **argv) {
  if (argc > 1 && oz_streq(argv[1], "syscall64")) syscall64();
  numbers(argc, argv);
  return oz_report();
}
