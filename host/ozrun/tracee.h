// The traced program: started under ptrace, stopped once per system call
// with PTRACE_SYSEMU (the host kernel never carries the call out), and ended
// with ozrun (PTRACE_O_EXITKILL, and SIGKILL on ozrun's death before that
// option is set).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace ozrun {

struct ServiceCall {
  uint32_t nr;
  uint32_t args[6];  // EBX ECX EDX ESI EDI EBP
};

enum class StopKind {
  SERVICE_CALL,  // an i386 system call: an ozmos service request
  FOREIGN_CALL,  // a system call of another architecture (64-bit `syscall`)
  EXITED,        // the program ended by itself
  KILLED,        // a signal ended the program
  SIGNAL,        // a signal is on its way to it (only when signals are reported)
};

struct Stop {
  StopKind kind;
  ServiceCall call{};        // SERVICE_CALL
  uint64_t foreign_nr = 0;   // FOREIGN_CALL
  int status = 0;            // EXITED: the status; KILLED, SIGNAL: the signal number
  bool core_dumped = false;  // KILLED
};

// Set when the program could not be started; `exit_status` is ozrun's.
struct StartFailure {
  int exit_status = 0;
  std::string message;
  int error = 0;  // the host errno behind it, if there is one
};

class Tracee {
 public:
  // Starts a program with the vector argv and an empty environment, held
  // at its first instruction: the file open at `program_fd`, or the path
  // argv[0] when that is -1. The calling thread becomes its tracer and must
  // make every later call on it. On failure, returns false and fills
  // `failure`.
  bool start(const std::vector<std::string>& argv, StartFailure& failure, int program_fd = -1);

  // Lets the program run to its next system call or its end. Signals that
  // arrive for it on the way are delivered to it.
  Stop run_to_next_stop();

  // The result the stopped call hands back in EAX.
  void set_result(int32_t value);

  // How the program goes on from a stop: to its next stop, or one
  // instruction (an `int 0x80` stepped over stops as a service call).
  enum class Resume { RUN, STEP };
  void set_resume(Resume mode) { resume_ = mode; }
  Resume resume() const { return resume_; }

  // A debugger's view: signal stops come back as StopKind::SIGNAL instead
  // of going to the program, and deliver() chooses what the program gets.
  void set_report_signals(bool on) { report_signals_ = on; }
  void deliver(int sig) { pending_signal_ = sig; }
  int delivering() const { return pending_signal_; }

  // Ends the program at once and collects it.
  void kill();

  pid_t pid() const { return pid_; }
  ~Tracee();

 private:
  pid_t pid_ = -1;
  int pending_signal_ = 0;
  Resume resume_ = Resume::RUN;
  bool report_signals_ = false;
};

// Keeps ozrun, and the program it starts, on the CPU it is running on: the
// two run strictly by turns, and a wake-up on another CPU costs several
// times the work of a whole service call on virtual machines.
void keep_to_one_cpu();

// The same for a child's tracer thread, before it starts the child: process
// `pid` keeps to one of the CPUs ozrun may use, taken in turn from the one
// the first program has, so that processes run side by side.
void keep_child_to_one_cpu(int pid);

}  // namespace ozrun
