// Making the traced program run one i386 Linux system call that ozrun
// chooses, for what only the program's own kernel can do to it: mapping and
// unmapping its memory.
//
// Called while the program is held at the entry of a service call (a
// PTRACE_SYSEMU stop). The program is moved back to the two-byte int 0x80
// it entered by, with the call's number and arguments in its registers, and
// run with PTRACE_SYSCALL to the call's entry and exit. Then its registers
// are put back as they were at the stop, and it is held at that exit, ready
// for the service's result and a PTRACE_SYSEMU as before. A signal that
// arrives on the way is held back and sent again afterwards, so that the
// program receives it at its next stop as usual.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <optional>

namespace ozrun {

// The i386 Linux numbers ozrun has the program run.
constexpr uint32_t LINUX_MUNMAP = 91;
constexpr uint32_t LINUX_MPROTECT = 125;
constexpr uint32_t LINUX_MMAP2 = 192;

// The call's result as the kernel returned it (an address, 0 or -errno), or
// nothing if the program could not be made to run it: it died on the way,
// or it did not enter the service by an int 0x80 that can be run again.
std::optional<int32_t> remote_syscall(pid_t pid, uint32_t nr, const std::array<uint32_t, 6>& args);

}  // namespace ozrun
