// The ptrace engine's view of its program: memory through
// process_vm_readv/writev (which answer as the program's own access would)
// and PTRACE_PEEKDATA/POKEDATA (which reach read-only code too), registers
// through PTRACE_GETREGS/GETFPREGS, and mapping through the program's own
// kernel (remote_syscall.h).
#include <sys/mman.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/uio.h>
#include <sys/user.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstring>

#include "engine/tracee.h"
#include "memory/region_map.h"
#include "memory/remote_syscall.h"

namespace ozrun {
namespace {

// The room kept below the stack's top for it to grow into: its size limit,
// at most 1 GiB (also when unlimited), and the 1 MiB gap Linux keeps free
// below a stack so that it can grow.
constexpr uint64_t MOST_STACK_ROOM = uint64_t{1} << 30;
constexpr uint64_t STACK_GUARD_GAP = uint64_t{1} << 20;

constexpr uint32_t LINUX_MAP_PRIVATE = 0x02;
constexpr uint32_t LINUX_MAP_FIXED = 0x10;
constexpr uint32_t LINUX_MAP_ANONYMOUS = 0x20;
constexpr uint32_t LINUX_MAP_FIXED_NOREPLACE = 0x100000;
constexpr uint32_t NO_DESCRIPTOR = 0xffffffff;

// The general registers' places in the x86_64 record, in gdb's order.
unsigned long long user_regs_struct::*const GENERAL_REGISTERS[GENERAL_REGISTER_COUNT] = {
    &user_regs_struct::rax,    &user_regs_struct::rcx, &user_regs_struct::rdx,
    &user_regs_struct::rbx,    &user_regs_struct::rsp, &user_regs_struct::rbp,
    &user_regs_struct::rsi,    &user_regs_struct::rdi, &user_regs_struct::rip,
    &user_regs_struct::eflags, &user_regs_struct::cs,  &user_regs_struct::ss,
    &user_regs_struct::ds,     &user_regs_struct::es,  &user_regs_struct::fs,
    &user_regs_struct::gs};

long debug_register_offset(int i) {
  return static_cast<long>(offsetof(struct user, u_debugreg) + i * sizeof(long));
}

// Words are aligned, so none crosses a page, nor the end of the 32-bit space.
bool peek_word(pid_t pid, uint64_t addr, uint64_t& word) {
  errno = 0;
  long v = ptrace(PTRACE_PEEKDATA, pid, addr, nullptr);
  if (errno != 0) return false;
  word = static_cast<uint64_t>(v);
  return true;
}

}  // namespace

void Tracee::send_signal(int sig) {
  if (pid_ > 0) ::kill(pid_, sig);
}

void Tracee::interrupt(int sig) {
  if (pid_ > 0) ::kill(pid_, sig);
}

bool Tracee::memory_layout(std::vector<MappingLine>& lines, std::string& error) {
  return read_memory_layout(pid_, lines, error);
}

uint64_t Tracee::stack_room() {
  rlimit limit{};
  uint64_t room = MOST_STACK_ROOM;
  if (prlimit(pid_, RLIMIT_STACK, nullptr, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
    room = std::min<uint64_t>(limit.rlim_cur, MOST_STACK_ROOM);
  return page_ceil(room) + STACK_GUARD_GAP;
}

bool Tracee::read_memory(uint32_t addr, void* out, size_t len) {
  iovec local{out, len};
  iovec remote{reinterpret_cast<void*>(uintptr_t{addr}), len};
  return process_vm_readv(pid_, &local, 1, &remote, 1, 0) == static_cast<ssize_t>(len);
}

bool Tracee::write_memory(uint32_t addr, const void* in, size_t len) {
  iovec local{const_cast<void*>(in), len};
  iovec remote{reinterpret_cast<void*>(uintptr_t{addr}), len};
  return process_vm_writev(pid_, &local, 1, &remote, 1, 0) == static_cast<ssize_t>(len);
}

size_t Tracee::read_memory_prefix(uint32_t addr, void* out, size_t len) {
  // One remote element per page, so that an unmapped page past what is
  // wanted costs nothing but the bytes it would have held.
  std::vector<iovec> remote;
  uint64_t at = addr;
  size_t wanted = 0;
  while (wanted < len && at < (uint64_t{1} << 32)) {
    size_t to_page_end = PAGE_BYTES - static_cast<size_t>(at % PAGE_BYTES);
    size_t n = std::min(to_page_end, len - wanted);
    remote.push_back({reinterpret_cast<void*>(static_cast<uintptr_t>(at)), n});
    wanted += n;
    at += n;
  }
  iovec local{out, wanted};
  ssize_t got = process_vm_readv(pid_, &local, 1, remote.data(), remote.size(), 0);
  return got > 0 ? static_cast<size_t>(got) : 0;
}

size_t Tracee::debug_read(uint32_t addr, void* out, size_t len) {
  auto* bytes = static_cast<uint8_t*>(out);
  uint64_t at = addr;
  const uint64_t end = uint64_t{addr} + len;
  while (at < end) {
    uint64_t base = at & ~uint64_t{7};
    uint64_t word;
    if (!peek_word(pid_, base, word)) break;
    for (uint64_t i = at - base; i < 8 && at < end; ++i, ++at)
      bytes[at - addr] = static_cast<uint8_t>(word >> (8 * i));
  }
  return static_cast<size_t>(at - addr);
}

bool Tracee::debug_write(uint32_t addr, const void* in, size_t len) {
  const auto* bytes = static_cast<const uint8_t*>(in);
  uint64_t at = addr;
  const uint64_t end = uint64_t{addr} + len;
  while (at < end) {
    uint64_t base = at & ~uint64_t{7};
    uint64_t word;
    if (!peek_word(pid_, base, word)) return false;
    for (uint64_t i = at - base; i < 8 && at < end; ++i, ++at) {
      word &= ~(uint64_t{0xff} << (8 * i));
      word |= uint64_t{bytes[at - addr]} << (8 * i);
    }
    if (ptrace(PTRACE_POKEDATA, pid_, base, word) != 0) return false;
  }
  return true;
}

std::optional<int32_t> Tracee::map(uint32_t addr, uint32_t len, uint32_t prot,
                                   Placement placement) {
  uint32_t flags = LINUX_MAP_PRIVATE | LINUX_MAP_ANONYMOUS;
  if (placement == Placement::FIXED) flags |= LINUX_MAP_FIXED;
  if (placement == Placement::FIXED_NOREPLACE) flags |= LINUX_MAP_FIXED_NOREPLACE;
  return remote_syscall(pid_, LINUX_MMAP2, {addr, len, prot, flags, NO_DESCRIPTOR, 0});
}

std::optional<int32_t> Tracee::protect(uint32_t addr, uint32_t len, uint32_t prot) {
  return remote_syscall(pid_, LINUX_MPROTECT, {addr, len, prot, 0, 0, 0});
}

std::optional<int32_t> Tracee::unmap(uint32_t addr, uint32_t len) {
  return remote_syscall(pid_, LINUX_MUNMAP, {addr, len, 0, 0, 0, 0});
}

bool Tracee::read_registers(ProgramRegisters& regs) {
  user_regs_struct r;
  if (ptrace(PTRACE_GETREGS, pid_, nullptr, &r) != 0) return false;
  if (ptrace(PTRACE_GETFPREGS, pid_, nullptr, &regs.fpu) != 0) return false;
  for (unsigned i = 0; i < GENERAL_REGISTER_COUNT; ++i)
    regs.general[i] = static_cast<uint32_t>(r.*GENERAL_REGISTERS[i]);
  return true;
}

bool Tracee::write_registers(const ProgramRegisters& regs) {
  user_regs_struct r;
  if (ptrace(PTRACE_GETREGS, pid_, nullptr, &r) != 0) return false;
  for (unsigned i = 0; i < GENERAL_REGISTER_COUNT; ++i) {
    unsigned long long& field = r.*GENERAL_REGISTERS[i];
    // Only the low half is the program's; eax sign-extends as a result would.
    field = i == REG_EAX ? static_cast<unsigned long long>(
                               static_cast<int64_t>(static_cast<int32_t>(regs.general[i])))
                         : regs.general[i];
  }
  return ptrace(PTRACE_SETREGS, pid_, nullptr, &r) == 0 &&
         ptrace(PTRACE_SETFPREGS, pid_, nullptr, &regs.fpu) == 0;
}

bool Tracee::set_debug_registers(const uint32_t addr[4], uint32_t control) {
  // DR7 off first: the addresses may not be valid under the old control.
  if (ptrace(PTRACE_POKEUSER, pid_, debug_register_offset(7), 0L) != 0) return false;
  for (int i = 0; i < 4; ++i)
    if (control & (3u << (2 * i)) &&
        ptrace(PTRACE_POKEUSER, pid_, debug_register_offset(i), static_cast<long>(addr[i])) != 0)
      return false;
  return ptrace(PTRACE_POKEUSER, pid_, debug_register_offset(7), static_cast<long>(control)) == 0;
}

uint32_t Tracee::take_debug_status() {
  errno = 0;
  long status = ptrace(PTRACE_PEEKUSER, pid_, debug_register_offset(6), nullptr);
  if (errno != 0) return 0;
  if (status & 0xf) ptrace(PTRACE_POKEUSER, pid_, debug_register_offset(6), 0L);
  return static_cast<uint32_t>(status);
}

bool Tracee::trapped_by_int3() {
  siginfo_t si{};
  ptrace(PTRACE_GETSIGINFO, pid_, nullptr, &si);
  return si.si_code == SI_KERNEL;
}

}  // namespace ozrun
