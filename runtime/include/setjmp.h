/* Non-local jumps. setjmp keeps the callee-saved registers (EBX, ESI, EDI,
 * EBP), the stack pointer and the return address in env and returns 0;
 * longjmp(env, value) puts them back and makes that setjmp return again,
 * with value (1 for 0). The function that called setjmp must not have
 * returned in between. Nothing else is restored: the x87 state and the
 * direction flag are left as they are, and there is no signal mask. Locals
 * of the setjmp caller that change after setjmp are only sure to keep
 * their new values when declared volatile. */
#ifndef OZMOS_SETJMP_H
#define OZMOS_SETJMP_H

#ifdef __cplusplus
extern "C" {
#endif

/* EBX, ESI, EDI, EBP, ESP (as it was in the caller), return address. */
typedef int jmp_buf[6];

__attribute__((returns_twice)) int setjmp(jmp_buf env);
__attribute__((noreturn)) void longjmp(jmp_buf env, int value);

#ifdef __cplusplus
}
#endif

#endif
