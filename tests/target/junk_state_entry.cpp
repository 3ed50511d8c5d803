// An entry point for test builds that reaches _start the way a loader that
// promises nothing beyond the initial stack might: with the direction flag
// set and junk in every general register but ESP. Built with
// -Wl,-e,junk_state_entry (ozmos_enter_with_junk_state), a program then
// shows that start-up itself gives the compiled code the state it relies on.
asm(R"(
    .text
    .globl junk_state_entry
    .type junk_state_entry, @function
junk_state_entry:
    std
    movl $0xdeadbeef, %eax
    movl $0x8badf00d, %ebx
    movl $0xfffffffc, %ecx
    movl $0x00000003, %edx
    movl $0xc0000001, %esi
    movl $0x00400001, %edi
    movl $0x0badc0de, %ebp
    jmp _start
    .size junk_state_entry, . - junk_state_entry
)");
