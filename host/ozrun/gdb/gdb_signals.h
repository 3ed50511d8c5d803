// gdb's own signal numbers, which the remote protocol uses, against the
// host's: they agree for the classic signals only (gdb's 7 is SIGEMT, its
// 10 SIGBUS, its 30 and 31 SIGUSR1 and SIGUSR2).
#pragma once

namespace ozrun {

// The gdb number of a host signal; gdb's "unknown signal" for one it lacks.
int gdb_signal_from_host(int sig);
// The host signal of a gdb number, or 0 for none.
int host_signal_from_gdb(int gdb_sig);

}  // namespace ozrun
