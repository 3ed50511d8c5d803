// setjmp and longjmp for i386 (cdecl: the arguments on the stack, EAX the
// result; EBX, ESI, EDI and EBP belong to the caller). setjmp stores the
// four callee-saved registers, the stack pointer the caller will have once
// setjmp has returned, and the return address, in that order; longjmp puts
// them back and jumps to that address with EAX holding the value (1 for
// 0). Written as plain assembly because no compiled prologue may stand
// between the caller's frame and these instructions.
asm(R"(
  .section .text.setjmp,"ax",@progbits
  .globl setjmp
  .type setjmp, @function
setjmp:
  movl 4(%esp), %eax
  movl %ebx, 0(%eax)
  movl %esi, 4(%eax)
  movl %edi, 8(%eax)
  movl %ebp, 12(%eax)
  leal 4(%esp), %ecx
  movl %ecx, 16(%eax)
  movl (%esp), %ecx
  movl %ecx, 20(%eax)
  xorl %eax, %eax
  ret
  .size setjmp, . - setjmp

  .section .text.longjmp,"ax",@progbits
  .globl longjmp
  .type longjmp, @function
longjmp:
  movl 4(%esp), %edx
  movl 8(%esp), %eax
  testl %eax, %eax
  jnz 1f
  incl %eax
1:
  movl 0(%edx), %ebx
  movl 4(%edx), %esi
  movl 8(%edx), %edi
  movl 12(%edx), %ebp
  movl 16(%edx), %esp
  jmp *20(%edx)
  .size longjmp, . - longjmp
)");
