#include "engine/tracee.h"

#include <fcntl.h>
#include <linux/audit.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstring>

#include "processes/job_control.h"

namespace ozrun {
namespace {

// What the child leaves in the memory it shares with ozrun when it fails
// before the program's first instruction. Stage 0: it did not fail there.
struct ChildFailure {
  int stage;  // 1: PTRACE_TRACEME, 2: execve
  int error;
};

constexpr int STAGE_TRACE = 1;
constexpr int STAGE_EXEC = 2;

struct ChildStart {
  char* const* args;
  int program_fd;
  pid_t parent;
  ChildFailure failure;  // written by the child only
};

// The child's own stack: it shares ozrun's memory until its execve, while
// the thread that started it waits. Plenty for the few calls it makes.
constexpr size_t CHILD_STACK_BYTES = 64 * 1024;

// Runs in a child that shares the memory of a threaded ozrun, with the
// starting thread suspended until the child's execve or _exit: only plain
// system calls here (no allocation, no locks), and nothing written but its
// own stack and `start->failure`.
int run_child(void* arg) {
  auto* start = static_cast<ChildStart*>(arg);
  // Until the tracer sets PTRACE_O_EXITKILL, this ties our life to the
  // starting thread's.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != start->parent) _exit(125);
  signal(SIGPIPE, SIG_DFL);
  // ozrun blocks the signals it forwards; the program gets them as usual.
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);

  if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) {
    start->failure = {STAGE_TRACE, errno};
  } else {
    char* no_environment[] = {nullptr};
    if (start->program_fd >= 0)
      syscall(SYS_execveat, start->program_fd, "", start->args, no_environment, AT_EMPTY_PATH);
    else
      execve(start->args[0], start->args, no_environment);
    start->failure = {STAGE_EXEC, errno};
  }
  _exit(127);
}

pid_t wait_for(pid_t pid, int& status) {
  pid_t r;
  do r = waitpid(pid, &status, __WALL);
  while (r < 0 && errno == EINTR);
  return r;
}

StartFailure describe_exec_failure(const ChildFailure& f) {
  std::string why = std::strerror(f.error);
  if (f.stage == STAGE_TRACE) return {125, "cannot trace it: " + why, f.error};
  switch (f.error) {
    case ENOENT: return {127, "not found", f.error};
    case ENOEXEC:
      return {126, "this Linux cannot run 32-bit i386 programs (is IA32 emulation turned off?)",
              f.error};
    case EACCES: return {126, "not executable: " + why, f.error};
    default: return {125, "cannot start it: " + why, f.error};
  }
}

}  // namespace

bool Tracee::start(const std::vector<std::string>& argv, StartFailure& failure, int program_fd) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // Sharing the memory and holding the parent until the execve spares
  // ozrun a copy of its page tables and the copy-on-write faults after it.
  ChildStart start{args.data(), program_fd, getpid(), {0, 0}};
  alignas(16) char child_stack[CHILD_STACK_BYTES];
  pid_t pid =
      clone(run_child, child_stack + sizeof child_stack, CLONE_VM | CLONE_VFORK | SIGCHLD, &start);
  if (pid < 0) {
    failure = {125, std::string("cannot start it: ") + std::strerror(errno), errno};
    return false;
  }
  const ChildFailure& child_failure = start.failure;
  int status = 0;
  if (child_failure.stage != 0) {
    wait_for(pid, status);
    failure = describe_exec_failure(child_failure);
    return false;
  }
  // execve succeeded: the child is held at its first instruction with the
  // SIGTRAP that a traced execve raises, unless the kernel found the image
  // unloadable past the point of no return and killed it, or stopped it on
  // its way to dying of that signal.
  if (wait_for(pid, status) != pid || !WIFSTOPPED(status) || WSTOPSIG(status) != SIGTRAP) {
    if (WIFSIGNALED(status) || WIFSTOPPED(status)) {
      int sig = WIFSIGNALED(status) ? WTERMSIG(status) : WSTOPSIG(status);
      failure = {126,
                 std::string("cannot be loaded: the host kernel killed it while loading it (") +
                     strsignal(sig) + ")",
                 ENOEXEC};
    } else {
      failure = {125, "cannot start it: it did not stop after execve", ECHILD};
    }
    ::kill(pid, SIGKILL);
    wait_for(pid, status);
    return false;
  }
  if (ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL) != 0) {
    failure = {125, std::string("cannot trace it: ") + std::strerror(errno), errno};
    ::kill(pid, SIGKILL);
    wait_for(pid, status);
    return false;
  }
  pid_ = pid;
  return true;
}

Stop Tracee::run_to_next_stop() {
  for (;;) {
    // A failure here means the program is already gone; waitpid says how.
    ptrace(resume_ == Resume::STEP ? PTRACE_SYSEMU_SINGLESTEP : PTRACE_SYSEMU, pid_, nullptr,
           static_cast<long>(pending_signal_));
    pending_signal_ = 0;
    int status = 0;
    if (wait_for(pid_, status) != pid_) {
      pid_ = -1;
      return {StopKind::KILLED, {}, 0, SIGKILL, false};
    }
    if (WIFEXITED(status)) {
      pid_ = -1;
      return {StopKind::EXITED, {}, 0, WEXITSTATUS(status), false};
    }
    if (WIFSIGNALED(status)) {
      pid_ = -1;
      return {StopKind::KILLED, {}, 0, WTERMSIG(status), static_cast<bool>(WCOREDUMP(status))};
    }
    if (!WIFSTOPPED(status)) continue;
    int sig = WSTOPSIG(status);
    if (sig == (SIGTRAP | 0x80)) {
      __ptrace_syscall_info info;
      std::memset(&info, 0, sizeof info);
      if (ptrace(PTRACE_GET_SYSCALL_INFO, pid_, sizeof info, &info) <= 0 ||
          info.op != PTRACE_SYSCALL_INFO_ENTRY)
        continue;
      if (info.arch != AUDIT_ARCH_I386) {
        Stop stop{StopKind::FOREIGN_CALL};
        stop.foreign_nr = info.entry.nr;
        return stop;
      }
      Stop stop{StopKind::SERVICE_CALL};
      stop.call.nr = static_cast<uint32_t>(info.entry.nr);
      for (int i = 0; i < 6; ++i) stop.call.args[i] = static_cast<uint32_t>(info.entry.args[i]);
      return stop;
    }
    if (status >> 16 != 0) continue;  // an event stop; none is asked for
    siginfo_t si;
    // PTRACE_GETSIGINFO fails for a group-stop, which lasts until a
    // SIGCONT; any other stop is a signal on its way to the program.
    if (ptrace(PTRACE_GETSIGINFO, pid_, nullptr, &si) != 0) {
      hold_while_stopped(pid_);
      continue;
    }
    if (report_signals_) {
      Stop stop{StopKind::SIGNAL};
      stop.status = sig;
      return stop;
    }
    pending_signal_ = sig;
  }
}

void Tracee::set_result(int32_t value) {
  // Sign-extended, as the kernel leaves a 32-bit call's result in RAX.
  int64_t rax = value;
  ptrace(PTRACE_POKEUSER, pid_, offsetof(user_regs_struct, rax), rax);
}

void Tracee::kill() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  int status;
  while (wait_for(pid_, status) == pid_ && !WIFEXITED(status) && !WIFSIGNALED(status)) {
  }
  pid_ = -1;
}

Tracee::~Tracee() { kill(); }

}  // namespace ozrun
