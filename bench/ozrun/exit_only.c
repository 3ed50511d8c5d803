/* A program that only exits with status 0: one int 0x80 and nothing else,
 * no runtime, no data. Built twice, with EXIT_SERVICE 1 (Linux exit, run
 * natively) and 2 (the ozmos _exit service, run under ozrun), so the two
 * executables differ in that one number. */
#define STRING(x) #x
#define NUMBER(x) STRING(x)

__asm__(".text\n.globl _start\n_start:\n"
        "  movl $" NUMBER(EXIT_SERVICE) ", %eax\n"
        "  xorl %ebx, %ebx\n"
        "  int $0x80\n"
        "  hlt\n");
