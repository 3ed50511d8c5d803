#include "processes/job_control.h"

#include <sys/wait.h>

#include <csignal>
#include <cstdint>
#include <ctime>
#include <fstream>
#include <string>

namespace ozrun {
namespace {

// The program's pending signals, its own and its thread group's, from
// /proc/PID/status ("SigPnd:" and "ShdPnd:", bit N-1 for signal N).
uint64_t pending_signals(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  uint64_t pending = 0;
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("SigPnd:") || line.starts_with("ShdPnd:"))
      pending |= std::stoull(line.substr(7), nullptr, 16);
  return pending;
}

bool has_died(pid_t pid) {
  siginfo_t info{};
  return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT | __WALL) == 0 &&
         info.si_pid == pid;
}

}  // namespace

void hold_while_stopped(pid_t pid) {
  const uint64_t wakes = uint64_t{1} << (SIGCONT - 1) | uint64_t{1} << (SIGKILL - 1);
  const timespec pause{0, STOPPED_POLL_MS * 1000000L};
  while (!(pending_signals(pid) & wakes) && !has_died(pid)) nanosleep(&pause, nullptr);
}

}  // namespace ozrun
