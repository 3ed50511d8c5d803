#include "memory/remote_syscall.h"

#include <linux/audit.h>
#include <sys/ptrace.h>
#include <sys/user.h>
#include <sys/wait.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <vector>

namespace ozrun {
namespace {

// int 0x80, as it lies in memory. Every i386 entry leaves the instruction
// pointer just past one: past int 0x80 itself, or, for sysenter and the
// 32-bit syscall, at the vDSO's landing pad, which follows an int 0x80 so
// that the kernel can restart a call by moving back two bytes.
constexpr uint16_t INT80 = 0x80cd;
constexpr uint64_t INT80_LENGTH = 2;

// The two bytes before `ip`, read with PTRACE_PEEKTEXT, which reads code
// that the program may not read itself. Aligned words never cross a page.
bool bytes_before(pid_t pid, uint64_t ip, uint16_t& bytes) {
  uint64_t at = ip - INT80_LENGTH;
  uint64_t word_at = at & ~uint64_t{7};
  uint8_t seen[16];
  for (uint64_t w = word_at; w <= ((ip - 1) & ~uint64_t{7}); w += 8) {
    errno = 0;
    long word = ptrace(PTRACE_PEEKTEXT, pid, reinterpret_cast<void*>(w), nullptr);
    if (errno != 0) return false;
    std::memcpy(seen + (w - word_at), &word, 8);
  }
  std::memcpy(&bytes, seen + (at - word_at), 2);
  return true;
}

enum class StopAt { CALL_ENTRY, CALL_EXIT, GONE };

// Lets the program run to its next system-call stop. Signals that stop it
// on the way are taken from it and added to `held`; if it dies, its death
// is left uncollected for the tracer's own wait.
StopAt run_to_call_stop(pid_t pid, std::vector<int>& held, __ptrace_syscall_info& info) {
  for (;;) {
    if (ptrace(PTRACE_SYSCALL, pid, nullptr, nullptr) != 0) return StopAt::GONE;
    siginfo_t peek{};
    int r;
    do r = waitid(P_PID, static_cast<id_t>(pid), &peek, WEXITED | WSTOPPED | WNOWAIT | __WALL);
    while (r < 0 && errno == EINTR);
    if (r != 0 || peek.si_code == CLD_EXITED || peek.si_code == CLD_KILLED ||
        peek.si_code == CLD_DUMPED)
      return StopAt::GONE;
    int status = 0;
    pid_t got;
    do got = waitpid(pid, &status, __WALL);
    while (got < 0 && errno == EINTR);
    if (got != pid || !WIFSTOPPED(status)) return StopAt::GONE;
    int sig = WSTOPSIG(status);
    if (sig == (SIGTRAP | 0x80)) {
      std::memset(&info, 0, sizeof info);
      if (ptrace(PTRACE_GET_SYSCALL_INFO, pid, sizeof info, &info) <= 0) return StopAt::GONE;
      if (info.op == PTRACE_SYSCALL_INFO_ENTRY) return StopAt::CALL_ENTRY;
      if (info.op == PTRACE_SYSCALL_INFO_EXIT) return StopAt::CALL_EXIT;
      continue;
    }
    if (status >> 16 != 0) continue;  // an event stop; none is asked for
    // A group-stop (PTRACE_GETSIGINFO fails) simply resumes.
    siginfo_t si;
    if (ptrace(PTRACE_GETSIGINFO, pid, nullptr, &si) == 0) held.push_back(sig);
  }
}

}  // namespace

std::optional<int32_t> remote_syscall(pid_t pid, uint32_t nr, const std::array<uint32_t, 6>& args) {
  user_regs_struct saved;
  if (ptrace(PTRACE_GETREGS, pid, nullptr, &saved) != 0) return std::nullopt;
  uint16_t entry = 0;
  if (!bytes_before(pid, saved.rip, entry) || entry != INT80) return std::nullopt;

  user_regs_struct call = saved;
  call.rax = nr;
  call.rbx = args[0];
  call.rcx = args[1];
  call.rdx = args[2];
  call.rsi = args[3];
  call.rdi = args[4];
  call.rbp = args[5];
  call.rip = saved.rip - INT80_LENGTH;
  if (ptrace(PTRACE_SETREGS, pid, nullptr, &call) != 0) return std::nullopt;

  std::vector<int> held;
  __ptrace_syscall_info info;
  std::optional<int32_t> result;
  StopAt at = run_to_call_stop(pid, held, info);
  // The service's own call, which never ran, may first report its exit.
  if (at == StopAt::CALL_EXIT) at = run_to_call_stop(pid, held, info);
  if (at == StopAt::CALL_ENTRY) {
    bool ours = info.arch == AUDIT_ARCH_I386 && info.entry.nr == nr;
    if (!ours) {
      // Not the call set up: make sure it never runs.
      ptrace(PTRACE_POKEUSER, pid, offsetof(user_regs_struct, orig_rax), -1L);
    }
    at = run_to_call_stop(pid, held, info);
    if (ours && at == StopAt::CALL_EXIT) result = static_cast<int32_t>(info.exit.rval);
  }
  if (at == StopAt::GONE) return std::nullopt;
  if (at != StopAt::CALL_EXIT || ptrace(PTRACE_SETREGS, pid, nullptr, &saved) != 0) {
    // Held somewhere a service result cannot be given: end it rather than
    // let it run on from there.
    kill(pid, SIGKILL);
    return std::nullopt;
  }
  for (int sig : held) kill(pid, sig);
  return result;
}

}  // namespace ozrun
