// A traced program stopped by SIGSTOP, SIGTSTP, SIGTTIN or SIGTTOU (a
// group-stop) stays stopped, as it would natively, until a SIGCONT comes for
// it or it is killed.
//
// A program ozrun starts is traced with PTRACE_TRACEME, so a SIGCONT does not
// wake it from its group-stop by itself (only PTRACE_SEIZE tracees may be
// listened to): the kernel queues the SIGCONT for the tracer to see, and
// ozrun looks for it among the program's pending signals every
// STOPPED_POLL_MS. Resumed then, the program takes the SIGCONT and runs on.
#pragma once

#include <sys/types.h>

namespace ozrun {

constexpr int STOPPED_POLL_MS = 10;

// Waits while the program `pid`, in a group-stop, has no SIGCONT (nor
// SIGKILL) pending and has not died.
void hold_while_stopped(pid_t pid);

}  // namespace ozrun
