#include "gdb/gdb_signals.h"

#include <csignal>

namespace ozrun {
namespace {

struct SignalPair {
  int host;
  int gdb;
};

constexpr int GDB_UNKNOWN_SIGNAL = 143;  // gdb's number for a signal it cannot name

// gdb numbers signals its own way, which differs from the host's for
// several of them (SIGBUS is gdb's 10 and the host's 7).
constexpr SignalPair SIGNALS[] = {
    {SIGHUP, 1},     {SIGINT, 2},   {SIGQUIT, 3},   {SIGILL, 4},   {SIGTRAP, 5},  {SIGABRT, 6},
    {SIGFPE, 8},     {SIGKILL, 9},  {SIGBUS, 10},   {SIGSEGV, 11}, {SIGSYS, 12},  {SIGPIPE, 13},
    {SIGALRM, 14},   {SIGTERM, 15}, {SIGURG, 16},   {SIGSTOP, 17}, {SIGTSTP, 18}, {SIGCONT, 19},
    {SIGCHLD, 20},   {SIGTTIN, 21}, {SIGTTOU, 22},  {SIGIO, 23},   {SIGXCPU, 24}, {SIGXFSZ, 25},
    {SIGVTALRM, 26}, {SIGPROF, 27}, {SIGWINCH, 28}, {SIGUSR1, 30}, {SIGUSR2, 31}, {SIGPWR, 32},
};

}  // namespace

int gdb_signal_from_host(int sig) {
  for (const SignalPair& p : SIGNALS)
    if (p.host == sig) return p.gdb;
  return GDB_UNKNOWN_SIGNAL;
}

int host_signal_from_gdb(int gdb_sig) {
  for (const SignalPair& p : SIGNALS)
    if (p.gdb == gdb_sig) return p.host;
  return 0;
}

}  // namespace ozrun
