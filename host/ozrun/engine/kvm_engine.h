// The KVM engine: the program runs in a virtual machine of its own with one
// virtual CPU, in a 32-bit code segment with paging, on descriptor
// tables, page tables and a few bytes of gate code that ozrun builds from
// the executable. Nothing of the host shows through: the address space holds
// the three segments with their permissions, the stack and what mmap gives;
// the null page and everything else is unmapped.
//
// The only way into the kernel is `int 0x80`, whose gate does one port
// write: one exit to ozrun per service, with the program's registers as they
// were. Every processor exception enters a gate of its own that does the
// same on another port; ozrun turns it into the signal Linux would have
// sent (a page or protection fault SIGSEGV, an invalid instruction SIGILL, a
// division fault SIGFPE, int3 and debug traps SIGTRAP).
//
// The gates themselves run in 64-bit mode: the machine is in long mode, as
// KVM on some hosts allows paging only there; the program's segments are
// 32-bit and no 64-bit segment is open to it.
//
// At every stop the CPU sits in a gate in ring 0 (or, when a signal cut the
// run short, anywhere in the program): the program's own EIP, ESP and
// EFLAGS are then in the frame the processor pushed on the gate's stack.
#pragma once

#include <linux/kvm.h>
#include <sys/types.h>

#include <atomic>
#include <memory>

#include "engine/engine.h"
#include "engine/guest_space.h"

namespace ozrun {

class KvmEngine : public Engine {
 public:
  KvmEngine() = default;
  ~KvmEngine() override;

  bool start(const std::vector<std::string>& argv, StartFailure& failure,
             int program_fd = -1) override;
  Stop run_to_next_stop() override;
  void set_result(int32_t value) override;
  void kill() override;
  bool alive() const override { return alive_; }
  void send_signal(int sig) override;
  void interrupt(int sig) override;

  bool memory_layout(std::vector<MappingLine>& lines, std::string& error) override;
  uint64_t stack_room() override { return stack_top_ - stack_low_; }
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
  bool trapped_by_int3() override { return last_vector_ == 3; }

 private:
  bool open_machine(StartFailure& failure);
  bool load_program(int fd, const std::string& name, StartFailure& failure);
  void build_stack(const std::vector<std::string>& argv);
  void build_gate();
  bool set_entry_state(StartFailure& failure);
  // Runs a few x87 and SSE instructions in the program's mode: false (with
  // the refusal) where KVM cannot run them, as where it emulates such code.
  bool probe_processor(StartFailure& failure);

  // The program's EIP, ESP and EFLAGS: in the gate's frame, or in the CPU
  // when a signal stopped it in the program.
  uint64_t* frame() const;
  uint32_t user_eip() const;
  uint32_t user_eflags() const;
  void set_user_eflags(uint32_t value);
  void set_user_eip(uint32_t value);
  void set_user_esp(uint32_t value);
  uint32_t user_esp() const;
  bool in_program() const { return regs_.rip < kvm::KERNEL_BASE; }

  // Clears the trap flag a step set.
  void end_step();
  Stop service_stop();
  Stop signal_stop(int sig);
  Stop killed(int sig);
  // A stop the program cannot go on from: a message, and SIGSEGV.
  Stop machine_failed(const std::string& why);
  void flush_translations();

  int kvm_fd_ = -1;
  int vm_fd_ = -1;
  int vcpu_fd_ = -1;
  kvm_run* run_ = nullptr;
  size_t run_size_ = 0;
  kvm_regs regs_{};
  bool regs_dirty_ = false;
  kvm::GuestSpace space_;
  pid_t tid_ = 0;
  bool alive_ = false;
  std::atomic<int> external_signal_{0};
  int last_vector_ = -1;       // the exception of the last fault stop
  uint32_t debug_status_ = 0;  // DR6 of the last watchpoint hit
  bool stepping_ = false;      // TF set by us for a step
  bool probing_ = false;       // probe_processor() is running
  std::string name_;
  std::vector<MappingLine> layout_;
  uint32_t entry_ = 0;
  uint32_t entry_sp_ = 0;
  uint32_t image_end_ = 0;
  uint32_t stack_low_ = 0;
  uint32_t stack_top_ = 0;
};

}  // namespace ozrun
