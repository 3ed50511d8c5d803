// Process entry. The kernel leaves the argument count at the stack top and
// the argument vector right above it; nothing is promised about the
// registers or the flags. _start clears the direction flag, which the
// compiled code and the string functions' rep instructions take to be clear,
// and EBP, so that a debugger's backtrace ends here. It then aligns the stack
// to 16 bytes, calls main(argc, argv) and hands its result to _exit; nothing
// else runs. Its section is placed first in the code segment by the linker
// script, so _start is the first byte of the program's code.
asm(R"(
    .section .text.ozmos_entry,"ax",@progbits
    .globl _start
    .type _start, @function
_start:
    cld
    xorl %ebp, %ebp
    movl (%esp), %eax
    leal 4(%esp), %ecx
    andl $-16, %esp
    subl $8, %esp
    pushl %ecx
    pushl %eax
    call main
    movl %eax, (%esp)
    call _exit
.hang:
    jmp .hang
    .size _start, . - _start
)");

// The compiler refers to __cxa_pure_virtual from vtables only weakly, and a
// weak reference does not take a member out of libc.a: a pure virtual call
// would jump to address 0. This strong reference brings the hook into every
// link; its own section is referenced by nothing, so the linker's garbage
// collection drops it, and the hook stays only where a vtable uses it.
asm(R"(
    .section .rodata.ozmos_pure_virtual_pull,"a",@progbits
    .long __cxa_pure_virtual
)");
