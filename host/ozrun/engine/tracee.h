// The traced program: started under ptrace, stopped once per system call
// with PTRACE_SYSEMU (the host kernel never carries the call out), and ended
// with ozrun (PTRACE_O_EXITKILL, and SIGKILL on ozrun's death before that
// option is set).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/engine.h"

namespace ozrun {

class Tracee : public Engine {
 public:
  // Starts a program with the vector argv and an empty environment, held
  // at its first instruction: the file open at `program_fd`, or the path
  // argv[0] when that is -1. The calling thread becomes its tracer and must
  // make every later call on it. On failure, returns false and fills
  // `failure`.
  bool start(const std::vector<std::string>& argv, StartFailure& failure,
             int program_fd = -1) override;

  // Lets the program run to its next system call or its end. Signals that
  // arrive for it on the way are delivered to it.
  Stop run_to_next_stop() override;

  // The result the stopped call hands back in EAX.
  void set_result(int32_t value) override;

  // Ends the program at once and collects it.
  void kill() override;
  bool alive() const override { return pid_ > 0; }
  void send_signal(int sig) override;
  void interrupt(int sig) override;

  // engine/ptrace_access.cpp
  bool memory_layout(std::vector<MappingLine>& lines, std::string& error) override;
  uint64_t stack_room() override;
  bool read_memory(uint32_t addr, void* out, size_t len) override;
  bool write_memory(uint32_t addr, const void* in, size_t len) override;
  size_t read_memory_prefix(uint32_t addr, void* out, size_t len) override;
  size_t debug_read(uint32_t addr, void* out, size_t len) override;
  bool debug_write(uint32_t addr, const void* in, size_t len) override;
  std::optional<int32_t> map(uint32_t addr, uint32_t len, uint32_t prot,
                             Placement placement) override;
  std::optional<int32_t> protect(uint32_t addr, uint32_t len, uint32_t prot) override;
  std::optional<int32_t> unmap(uint32_t addr, uint32_t len) override;
  bool read_registers(ProgramRegisters& regs) override;
  bool write_registers(const ProgramRegisters& regs) override;
  bool set_debug_registers(const uint32_t addr[4], uint32_t control) override;
  uint32_t take_debug_status() override;
  bool trapped_by_int3() override;

  pid_t pid() const { return pid_; }
  pid_t host_process() const override { return pid_; }
  ~Tracee() override;

 private:
  pid_t pid_ = -1;
};

}  // namespace ozrun
