// The machine a program runs on, as the services, the run loop, the process
// table and the gdb server see it: start it, run it to its next stop, read
// and write its registers and its memory, map and unmap memory in it, step
// it one instruction and set its debug registers. Two engines implement it:
// the ptrace engine (tracee.h), a traced Linux process, and the KVM engine
// (kvm_engine.h), a virtual i386 machine that ozrun builds itself.
//
// An engine is made, started and run by one thread, its tracer; only
// send_signal() and interrupt() may be called from elsewhere.
#pragma once

#include <sys/user.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "memory/memory_layout.h"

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

// The program's registers in gdb's i386 order.
enum GeneralRegister {
  REG_EAX,
  REG_ECX,
  REG_EDX,
  REG_EBX,
  REG_ESP,
  REG_EBP,
  REG_ESI,
  REG_EDI,
  REG_EIP,
  REG_EFLAGS,
  REG_CS,
  REG_SS,
  REG_DS,
  REG_ES,
  REG_FS,
  REG_GS,
  GENERAL_REGISTER_COUNT
};

struct ProgramRegisters {
  uint32_t general[GENERAL_REGISTER_COUNT];
  user_fpregs_struct fpu;  // the fxsave layout
};

// Where a new mapping goes: anywhere (at `addr` if that is free), exactly at
// `addr` replacing what lies there, or exactly there only if nothing does.
enum class Placement { ANYWHERE, FIXED, FIXED_NOREPLACE };

class Engine {
 public:
  virtual ~Engine() = default;

  // Starts a program with the vector argv, held at its first instruction:
  // the file open at `program_fd`, or the path argv[0] when that is -1. The
  // calling thread becomes its tracer and must make every later call on it.
  // On failure, returns false and fills `failure`.
  virtual bool start(const std::vector<std::string>& argv, StartFailure& failure,
                     int program_fd = -1) = 0;

  // Lets the program run to its next service call, fault or end.
  virtual Stop run_to_next_stop() = 0;

  // The result the stopped call hands back in EAX.
  virtual void set_result(int32_t value) = 0;

  // Ends the program at once.
  virtual void kill() = 0;
  // The host process the program runs as, once started, for a signal
  // handler's kill(); -1 for a program that runs in no process of its own.
  virtual pid_t host_process() const { return -1; }
  // Whether the program is still there to be run or inspected.
  virtual bool alive() const = 0;

  // From any thread: the program is to get `sig` (SIGKILL included), as if
  // the host had sent it; it takes it at its next stop at the latest.
  virtual void send_signal(int sig) = 0;
  // The same from a signal handler, for gdb's interrupt.
  virtual void interrupt(int sig) = 0;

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

  // ---- memory ----
  // The program's mappings as it starts (its segments named by their file,
  // its stack "[stack]", any host pages by their bracketed name); false with
  // `error` when they cannot be learned.
  virtual bool memory_layout(std::vector<MappingLine>& lines, std::string& error) = 0;
  // How far below its top the stack may come to reach.
  virtual uint64_t stack_room() = 0;
  // Moves bytes as the program itself could: the whole range or nothing.
  virtual bool read_memory(uint32_t addr, void* out, size_t len) = 0;
  virtual bool write_memory(uint32_t addr, const void* in, size_t len) = 0;
  // Reads as much of [addr, addr+len) as the program could read, from addr
  // up to the first page it cannot: the count read.
  virtual size_t read_memory_prefix(uint32_t addr, void* out, size_t len) = 0;
  // A debugger's access: every mapped page, read-only code too. Reading
  // stops at the first unmapped byte and returns the count.
  virtual size_t debug_read(uint32_t addr, void* out, size_t len) = 0;
  virtual bool debug_write(uint32_t addr, const void* in, size_t len) = 0;

  // Mapping memory, as Linux's mmap2, mprotect and munmap answer (`prot` in
  // PROT_* bits; anonymous, private memory that reads as zeros): the address
  // or 0, or -errno; nothing when the program could not be made to do it.
  virtual std::optional<int32_t> map(uint32_t addr, uint32_t len, uint32_t prot,
                                     Placement placement) = 0;
  virtual std::optional<int32_t> protect(uint32_t addr, uint32_t len, uint32_t prot) = 0;
  virtual std::optional<int32_t> unmap(uint32_t addr, uint32_t len) = 0;

  // ---- registers, for gdb and for the entry state ----
  virtual bool read_registers(ProgramRegisters& regs) = 0;
  virtual bool write_registers(const ProgramRegisters& regs) = 0;
  // DR0-DR3 and DR7; the debug status DR6, read and cleared.
  virtual bool set_debug_registers(const uint32_t addr[4], uint32_t control) = 0;
  virtual uint32_t take_debug_status() = 0;
  // Whether the SIGTRAP just reported came from an int3 instruction.
  virtual bool trapped_by_int3() = 0;

 protected:
  int pending_signal_ = 0;
  Resume resume_ = Resume::RUN;
  bool report_signals_ = false;
};

}  // namespace ozrun
