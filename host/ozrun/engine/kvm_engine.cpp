#include "engine/kvm_engine.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "engine/elf_segments.h"
#include "memory/region_map.h"

namespace ozrun {
namespace {

using namespace kvm;

constexpr uint16_t KERNEL_CS = 0x08;
constexpr uint16_t KERNEL_SS = 0x10;
constexpr uint16_t USER_CS = 0x23;  // the selectors a Linux i386 program has
constexpr uint16_t USER_DS = 0x2b;
constexpr uint16_t TSS_SELECTOR = 0x30;
constexpr unsigned GDT_ENTRIES = 8;  // the TSS takes two

constexpr uint8_t SERVICE_PORT = 0x80;
constexpr uint8_t FAULT_PORT_BASE = 0x20;  // + the exception's vector
constexpr unsigned EXCEPTIONS = 32;

// The gate code: the entry (an iret into the program), the service gate and
// one gate per exception, 16 bytes apart, which end in the service gate's
// way back.
constexpr uint32_t ENTRY_GATE = GATE_CODE_ADDR;
constexpr uint32_t SERVICE_GATE = GATE_CODE_ADDR + 0x10;
constexpr uint32_t FAULT_GATES = GATE_CODE_ADDR + 0x100;
constexpr uint32_t FLUSH_FLAG = GATE_DATA_ADDR;
// The frame an interrupt from the program pushes, 64 bits a word: EIP, CS,
// EFLAGS, ESP, SS.
constexpr uint32_t FRAME_ADDR = KERNEL_STACK_TOP - 40;
enum FrameWord { FRAME_EIP, FRAME_CS, FRAME_EFLAGS, FRAME_ESP, FRAME_SS };

constexpr uint32_t EFLAGS_FIXED = 0x2;
constexpr uint32_t EFLAGS_TF = 0x100;
constexpr uint32_t EFLAGS_IF = 0x200;
// What the program (or gdb) may change: CF PF AF ZF SF TF DF OF NT AC ID.
constexpr uint32_t EFLAGS_USER = 0x00244fd5;

// Below this no segment loads and nothing is mapped, as Linux's default
// mmap_min_addr keeps it.
constexpr uint32_t LOWEST_MAPPING = 0x10000;
constexpr uint64_t MOST_STACK_ROOM = uint64_t{1} << 30;
constexpr uint64_t LEAST_STACK_ROOM = uint64_t{128} << 10;

constexpr int KVM_API = 12;
// Where KVM may keep the three pages it needs on some hosts: outside the
// memory slot, below 4 GiB.
constexpr uint64_t KVM_PRIVATE_PAGES = 0xfffbd000;

// struct kvm_cpuid2 with room for its entries. The header's own definition
// has a flexible array that C++ compilers lay out four bytes larger, which
// would change the ioctl numbers taken from it.
constexpr unsigned MOST_CPUID_ENTRIES = 256;
struct CpuidList {
  uint32_t count;
  uint32_t padding;
  kvm_cpuid_entry2 entries[MOST_CPUID_ENTRIES];
};
struct CpuidHeader {
  uint32_t count;
  uint32_t padding;
};
constexpr unsigned long GET_SUPPORTED_CPUID = _IOWR(KVMIO, 0x05, CpuidHeader);
constexpr unsigned long SET_CPUID2 = _IOW(KVMIO, 0x90, CpuidHeader);

bool has_error_code(unsigned vector) {
  return vector == 8 || (vector >= 10 && vector <= 14) || vector == 17 || vector == 21 ||
         vector == 29 || vector == 30;
}

// The signal Linux sends for an exception in a program.
int signal_for(unsigned vector) {
  switch (vector) {
    case 0:                  // divide error
    case 7:                  // no math coprocessor
    case 9:                  // coprocessor segment overrun
    case 16:                 // x87 floating-point error
    case 19: return SIGFPE;  // SIMD floating-point error
    case 1:
    case 3: return SIGTRAP;
    case 6: return SIGILL;
    case 11:  // segment not present
    case 12:  // stack-segment fault
    case 17:  // alignment check
    case 18: return SIGBUS;
    default: return SIGSEGV;  // #PF, #GP, into, bound and the rest
  }
}

// Whether a signal's default action ends a program that has no handlers.
bool ends_program(int sig) {
  return sig != SIGCHLD && sig != SIGURG && sig != SIGWINCH && sig != SIGCONT && sig != SIGSTOP &&
         sig != SIGTSTP && sig != SIGTTIN && sig != SIGTTOU;
}

uint64_t segment_descriptor(uint32_t base, uint32_t limit, uint8_t access, uint8_t flags) {
  return (limit & 0xffffull) | (uint64_t{base} & 0xffffff) << 16 | uint64_t{access} << 40 |
         uint64_t{(limit >> 16) & 0xf} << 48 | uint64_t{flags} << 52 | uint64_t{base >> 24} << 56;
}

// The low half of a 64-bit interrupt gate; the high half (the offset's top
// 32 bits) is zero.
uint64_t gate_descriptor(uint32_t offset, uint8_t attributes) {
  return (offset & 0xffffull) | uint64_t{KERNEL_CS} << 16 | uint64_t{attributes} << 40 |
         uint64_t{offset >> 16} << 48;
}

// The rel32 of an instruction at `at`, `length` bytes long, reaching `target`.
void put_relative(uint8_t* where, uint32_t at, uint32_t length, uint32_t target) {
  int32_t rel = static_cast<int32_t>(target - (at + length));
  std::memcpy(where, &rel, 4);
}

kvm_segment flat_segment(uint16_t selector, uint8_t type, uint8_t dpl) {
  kvm_segment s{};
  s.base = 0;
  s.limit = 0xffffffff;
  s.selector = selector;
  s.type = type;
  s.present = 1;
  s.dpl = dpl;
  s.db = 1;
  s.s = 1;
  s.g = 1;
  return s;
}

kvm_segment null_segment() {
  kvm_segment s{};
  s.unusable = 1;
  return s;
}

uint8_t access_of(uint32_t prot) {
  uint8_t a = 0;
  if (prot & PROT_READ) a |= PAGE_READ;
  if (prot & PROT_WRITE) a |= PAGE_READ | PAGE_WRITE;
  if (prot & PROT_EXEC) a |= PAGE_READ | PAGE_EXECUTE;
  return a;
}

std::string use_ptrace(const std::string& why) {
  return "the KVM engine cannot run here: " + why + "; run it with --engine ptrace";
}

StartFailure refusal(const std::string& why, int error) { return {125, use_ptrace(why), error}; }

}  // namespace

KvmEngine::~KvmEngine() {
  if (run_) munmap(run_, run_size_);
  for (int fd : {vcpu_fd_, vm_fd_, kvm_fd_})
    if (fd >= 0) close(fd);
}

bool KvmEngine::open_machine(StartFailure& failure) {
  const char* device = getenv("OZRUN_KVM_DEVICE");
  if (!device || !*device) device = "/dev/kvm";
  std::string dev = device;
  kvm_fd_ = open(device, O_RDWR | O_CLOEXEC);
  if (kvm_fd_ < 0) {
    int e = errno;
    if (e == ENOENT || e == ENODEV || e == ENXIO)
      failure = refusal(dev + " is missing (no KVM on this host)", e);
    else if (e == EACCES || e == EPERM)
      failure = refusal("no permission to open " + dev, e);
    else
      failure = refusal("cannot open " + dev + ": " + std::strerror(e), e);
    return false;
  }
  if (ioctl(kvm_fd_, KVM_GET_API_VERSION, 0) != KVM_API) {
    failure = refusal(dev + " does not offer KVM's interface (version 12)", ENOTTY);
    return false;
  }
  struct Need {
    int cap;
    const char* what;
  };
  for (Need need :
       {Need{KVM_CAP_USER_MEMORY, "user memory"}, Need{KVM_CAP_IMMEDIATE_EXIT, "immediate exit"},
        Need{KVM_CAP_EXT_CPUID, "CPUID setting"},
        Need{KVM_CAP_SET_GUEST_DEBUG, "guest debugging"}}) {
    if (ioctl(kvm_fd_, KVM_CHECK_EXTENSION, need.cap) <= 0) {
      failure = refusal(std::string("KVM lacks ") + need.what, ENOTSUP);
      return false;
    }
  }
  int sync = ioctl(kvm_fd_, KVM_CHECK_EXTENSION, KVM_CAP_SYNC_REGS);
  if (sync <= 0 || !(sync & KVM_SYNC_X86_REGS)) {
    failure = refusal("KVM lacks synchronised registers", ENOTSUP);
    return false;
  }
  vm_fd_ = ioctl(kvm_fd_, KVM_CREATE_VM, 0);
  if (vm_fd_ < 0) {
    failure =
        refusal(std::string("cannot create a virtual machine: ") + std::strerror(errno), errno);
    return false;
  }
  ioctl(vm_fd_, KVM_SET_TSS_ADDR, KVM_PRIVATE_PAGES);  // needed on some hosts only
  if (!space_.create()) {
    failure = {125, std::string("cannot reserve the machine's memory: ") + std::strerror(errno),
               errno};
    return false;
  }
  kvm_userspace_memory_region region{};
  region.slot = 0;
  region.guest_phys_addr = 0;
  region.memory_size = SLOT_BYTES;
  region.userspace_addr = reinterpret_cast<uint64_t>(space_.host_base());
  if (ioctl(vm_fd_, KVM_SET_USER_MEMORY_REGION, &region) != 0) {
    failure =
        refusal(std::string("KVM refused the machine's memory: ") + std::strerror(errno), errno);
    return false;
  }
  vcpu_fd_ = ioctl(vm_fd_, KVM_CREATE_VCPU, 0);
  int size = ioctl(kvm_fd_, KVM_GET_VCPU_MMAP_SIZE, 0);
  if (vcpu_fd_ < 0 || size <= 0) {
    failure = refusal(std::string("cannot create a virtual CPU: ") + std::strerror(errno), errno);
    return false;
  }
  run_size_ = static_cast<size_t>(size);
  void* run = mmap(nullptr, run_size_, PROT_READ | PROT_WRITE, MAP_SHARED, vcpu_fd_, 0);
  if (run == MAP_FAILED) {
    failure = refusal(std::string("cannot map the virtual CPU: ") + std::strerror(errno), errno);
    return false;
  }
  run_ = static_cast<kvm_run*>(run);
  run_->kvm_valid_regs = KVM_SYNC_X86_REGS;
  // The processor the program sees is the host's, as far as KVM offers it.
  CpuidList cpuid{};
  cpuid.count = MOST_CPUID_ENTRIES;
  if (ioctl(kvm_fd_, GET_SUPPORTED_CPUID, &cpuid) != 0 ||
      ioctl(vcpu_fd_, SET_CPUID2, &cpuid) != 0) {
    failure = refusal(std::string("cannot set the virtual CPU's features: ") + std::strerror(errno),
                      errno);
    return false;
  }
  return true;
}

bool KvmEngine::load_program(int fd, const std::string& name, StartFailure& failure) {
  struct stat st;
  if (fstat(fd, &st) != 0 || !(st.st_mode & 0111)) {
    failure = {126, std::string("not executable: ") + std::strerror(EACCES), EACCES};
    return false;
  }
  ElfImage image;
  std::string error;
  if (!read_elf_image(fd, image, error)) {
    failure = {126, "cannot be loaded: " + error, ENOEXEC};
    return false;
  }
  for (const LoadSegment& s : image.segments) {
    uint64_t start = page_floor(s.vaddr);
    uint64_t end = page_ceil(uint64_t{s.vaddr} + s.mem_size);
    if (start < LOWEST_MAPPING || end > stack_low_) {
      failure = {126, "cannot be loaded: a segment lies outside the program's address space",
                 ENOEXEC};
      return false;
    }
    uint8_t access = (s.readable ? PAGE_READ : 0) | (s.writable ? PAGE_READ | PAGE_WRITE : 0) |
                     (s.executable ? PAGE_READ | PAGE_EXECUTE : 0);
    // A page two segments share allows what either does.
    for (uint64_t page = start; page < end; page += PAGE) {
      uint32_t p = static_cast<uint32_t>(page);
      if (!space_.any_mapped(p, PAGE))
        space_.map_zeroed(p, PAGE, access);
      else
        space_.protect(p, PAGE, access | space_.access(p));
    }
    layout_.push_back({start, end, s.readable, s.writable, name});
    image_end_ = std::max(image_end_, static_cast<uint32_t>(end));
  }
  for (const LoadSegment& s : image.segments) {
    for (uint32_t done = 0; done < s.file_size;) {
      ssize_t got = pread(fd, space_.at(s.vaddr + done), s.file_size - done, s.file_offset + done);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        failure = {126, "cannot be loaded: its file ends early", ENOEXEC};
        return false;
      }
      done += static_cast<uint32_t>(got);
    }
  }
  entry_ = image.entry;
  return true;
}

void KvmEngine::build_stack(const std::vector<std::string>& argv) {
  space_.map_zeroed(stack_low_, stack_top_ - stack_low_, PAGE_READ | PAGE_WRITE);
  layout_.push_back({stack_low_, stack_top_, true, true, "[stack]"});
  // The texts at the top; below them the count and the vector, ended by a
  // null pointer.
  uint32_t at = stack_top_;
  std::vector<uint32_t> pointers;
  for (auto it = argv.rbegin(); it != argv.rend(); ++it) {
    at -= static_cast<uint32_t>(it->size() + 1);
    std::memcpy(space_.at(at), it->c_str(), it->size() + 1);
    pointers.insert(pointers.begin(), at);
  }
  uint32_t words = static_cast<uint32_t>(pointers.size() + 2);
  uint32_t sp = ((at & ~3u) - words * 4) & ~15u;
  auto* stack = reinterpret_cast<uint32_t*>(space_.at(sp));
  stack[0] = static_cast<uint32_t>(pointers.size());
  std::copy(pointers.begin(), pointers.end(), stack + 1);
  stack[pointers.size() + 1] = 0;
  entry_sp_ = sp;
}

void KvmEngine::build_gate() {
  space_.map_zeroed(GDT_ADDR, PAGE, PAGE_KERNEL | PAGE_READ);
  space_.map_zeroed(IDT_ADDR, PAGE, PAGE_KERNEL | PAGE_READ);
  space_.map_zeroed(TSS_ADDR, PAGE, PAGE_KERNEL | PAGE_READ | PAGE_WRITE);
  space_.map_zeroed(GATE_CODE_ADDR, PAGE, PAGE_KERNEL | PAGE_READ | PAGE_EXECUTE);
  space_.map_zeroed(GATE_DATA_ADDR, PAGE, PAGE_KERNEL | PAGE_READ | PAGE_WRITE);
  space_.map_zeroed(KERNEL_STACK_LOW, KERNEL_STACK_TOP - KERNEL_STACK_LOW,
                    PAGE_KERNEL | PAGE_READ | PAGE_WRITE);

  auto* gdt = reinterpret_cast<uint64_t*>(space_.at(GDT_ADDR));
  gdt[KERNEL_CS / 8] = segment_descriptor(0, 0xfffff, 0x9b, 0xa);  // 64-bit
  gdt[KERNEL_SS / 8] = segment_descriptor(0, 0xfffff, 0x93, 0xc);
  gdt[USER_CS / 8] = segment_descriptor(0, 0xfffff, 0xfb, 0xc);
  gdt[USER_DS / 8] = segment_descriptor(0, 0xfffff, 0xf3, 0xc);
  gdt[TSS_SELECTOR / 8] = segment_descriptor(TSS_ADDR, 0x67, 0x8b, 0);  // its upper half: 0

  // The ring-0 stack for every entry from the program; no I/O bitmap, so
  // the program's own port I/O faults.
  auto* tss = space_.at(TSS_ADDR);
  uint64_t rsp0 = KERNEL_STACK_TOP;
  std::memcpy(tss + 4, &rsp0, 8);
  uint16_t no_bitmap = 0x68;
  std::memcpy(tss + 0x66, &no_bitmap, 2);

  // The gates run in 64-bit mode and return with iretq.
  uint8_t* code = space_.at(GATE_CODE_ADDR);
  // push rax; mov rax, cr3; mov cr3, rax; pop rax; iretq: nothing the probe
  // below left in the TLB outlives it, and every register is as ozrun set it.
  const uint8_t entry[] = {0x50, 0x0f, 0x20, 0xd8, 0x0f, 0x22, 0xd8, 0x58, 0x48, 0xcf};
  std::memcpy(code + (ENTRY_GATE - GATE_CODE_ADDR), entry, sizeof entry);
  // out 0x80, al; back: cmp byte [rip+flag], 0; jne flush; iretq;
  // flush: mov byte [rip+flag], 0; push rax; mov rax, cr3; mov cr3, rax; pop rax; iretq
  uint8_t service[] = {0xe6, SERVICE_PORT, 0x80, 0x3d, 0,    0,    0,    0,    0x00, 0x75,
                       0x02, 0x48,         0xcf, 0xc6, 0x05, 0,    0,    0,    0,    0x00,
                       0x50, 0x0f,         0x20, 0xd8, 0x0f, 0x22, 0xd8, 0x58, 0x48, 0xcf};
  put_relative(service + 4, SERVICE_GATE + 2, 7, FLUSH_FLAG);
  put_relative(service + 15, SERVICE_GATE + 13, 7, FLUSH_FLAG);
  std::memcpy(code + (SERVICE_GATE - GATE_CODE_ADDR), service, sizeof service);
  auto* idt = reinterpret_cast<uint64_t*>(space_.at(IDT_ADDR));
  for (unsigned v = 0; v < EXCEPTIONS; ++v) {
    // out (port), al; [add rsp, 8;] jmp back: the way back re-runs a
    // fault, or goes on after an int3.
    uint32_t at = FAULT_GATES + 16 * v;
    uint8_t* gate = code + (at - GATE_CODE_ADDR);
    uint8_t* start = gate;
    *gate++ = 0xe6;
    *gate++ = static_cast<uint8_t>(FAULT_PORT_BASE + v);
    if (has_error_code(v)) {
      for (uint8_t b : {0x48, 0x83, 0xc4, 0x08}) *gate++ = b;
    }
    uint32_t jump_at = at + static_cast<uint32_t>(gate - start);
    *gate++ = 0xe9;
    put_relative(gate, jump_at, 5, SERVICE_GATE + 2);
    // int3 and into may be used by the program itself (DPL 3).
    uint8_t dpl = v == 3 || v == 4 ? 3 : 0;
    idt[2 * v] = gate_descriptor(at, static_cast<uint8_t>(0x8e | dpl << 5));
  }
  idt[2 * 0x80] = gate_descriptor(SERVICE_GATE, 0xee);
  // Every other vector is absent and privileged: int N from the program
  // faults (#GP), as on Linux.
}

bool KvmEngine::set_entry_state(StartFailure& failure) {
  kvm_sregs sregs;
  if (ioctl(vcpu_fd_, KVM_GET_SREGS, &sregs) != 0) {
    failure = refusal(std::string("cannot read the virtual CPU: ") + std::strerror(errno), errno);
    return false;
  }
  sregs.cs = flat_segment(KERNEL_CS, 0xb, 0);
  sregs.cs.l = 1;
  sregs.cs.db = 0;
  sregs.ss = flat_segment(KERNEL_SS, 0x3, 0);
  sregs.ds = sregs.es = flat_segment(USER_DS, 0x3, 3);
  sregs.fs = sregs.gs = null_segment();
  sregs.tr = kvm_segment{};
  sregs.tr.base = TSS_ADDR;
  sregs.tr.limit = 0x67;
  sregs.tr.selector = TSS_SELECTOR;
  sregs.tr.type = 0xb;
  sregs.tr.present = 1;
  sregs.ldt = null_segment();
  sregs.ldt.type = 2;
  sregs.gdt.base = GDT_ADDR;
  sregs.gdt.limit = GDT_ENTRIES * 8 - 1;
  sregs.idt.base = IDT_ADDR;
  sregs.idt.limit = 256 * 16 - 1;
  // Paging, write protection in ring 0, native x87 errors, alignment checks
  // where the program asks for them; PAE with SSE state; long mode (the
  // program's own segment is 32-bit) with no-execute pages, and no
  // `syscall` instruction.
  sregs.cr0 = 0x80050033;
  sregs.cr3 = PML4_ADDR;
  sregs.cr4 = 0x620;
  sregs.efer = 0xd00;
  if (ioctl(vcpu_fd_, KVM_SET_SREGS, &sregs) != 0) {
    failure = refusal(
        std::string("the virtual CPU refused long mode with paging: ") + std::strerror(errno),
        errno);
    return false;
  }
  // The program starts from the entry gate's iret, as if returning from
  // the kernel: every register zero, interrupts on, the direction flag clear.
  uint64_t* f = frame();
  f[FRAME_EIP] = entry_;
  f[FRAME_CS] = USER_CS;
  f[FRAME_EFLAGS] = EFLAGS_FIXED | EFLAGS_IF;
  f[FRAME_ESP] = entry_sp_;
  f[FRAME_SS] = USER_DS;
  regs_ = kvm_regs{};
  regs_.rip = ENTRY_GATE;
  regs_.rsp = FRAME_ADDR;
  regs_.rflags = EFLAGS_FIXED;
  if (ioctl(vcpu_fd_, KVM_SET_REGS, &regs_) != 0) {
    failure = refusal(
        std::string("cannot set the virtual CPU's registers: ") + std::strerror(errno), errno);
    return false;
  }
  return true;
}

bool KvmEngine::start(const std::vector<std::string>& argv, StartFailure& failure, int program_fd) {
  name_ = argv[0];
  tid_ = static_cast<pid_t>(syscall(SYS_gettid));
  if (!open_machine(failure)) return false;
  rlimit limit{};
  uint64_t room = MOST_STACK_ROOM;
  if (getrlimit(RLIMIT_STACK, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
    room = std::clamp<uint64_t>(limit.rlim_cur, LEAST_STACK_ROOM, MOST_STACK_ROOM);
  stack_top_ = USER_TOP;
  stack_low_ = static_cast<uint32_t>(stack_top_ - page_ceil(room));

  int fd = program_fd;
  if (fd < 0) {
    fd = open(argv[0].c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      int e = errno;
      if (e == ENOENT || e == ENOTDIR)
        failure = {127, "not found", e};
      else
        failure = {126, std::string("not executable: ") + std::strerror(e), e};
      return false;
    }
  }
  bool loaded = load_program(fd, argv[0], failure);
  if (fd != program_fd) close(fd);
  if (!loaded) return false;
  build_stack(argv);
  build_gate();
  if (!set_entry_state(failure) || !probe_processor(failure)) return false;
  alive_ = true;
  return true;
}

bool KvmEngine::probe_processor(StartFailure& failure) {
  // fld1; fstp st(0); xorps xmm0, xmm0; int 0x80, run in the program's mode
  // from a page below the lowest mapping, which goes again at once.
  constexpr uint32_t PROBE_ADDR = PAGE;
  const uint8_t probe[] = {0xd9, 0xe8, 0xdd, 0xd8, 0x0f, 0x57, 0xc0, 0xcd, 0x80};
  space_.map_zeroed(PROBE_ADDR, PAGE, PAGE_READ | PAGE_EXECUTE);
  std::memcpy(space_.at(PROBE_ADDR), probe, sizeof probe);
  uint64_t program_frame[5];
  std::memcpy(program_frame, frame(), sizeof program_frame);
  frame()[FRAME_EIP] = PROBE_ADDR;
  alive_ = true;
  probing_ = true;
  Stop stop = run_to_next_stop();
  probing_ = false;
  bool cut_short = stop.kind == StopKind::SIGNAL;
  bool runs =
      cut_short || (stop.kind == StopKind::SERVICE_CALL && user_eip() == PROBE_ADDR + sizeof probe);
  alive_ = false;
  space_.unmap(PROBE_ADDR, PAGE);
  if (!runs) {
    failure =
        refusal("this host's KVM does not run 32-bit x87 and SSE code on the processor", ENOTSUP);
    return false;
  }
  std::memcpy(frame(), program_frame, sizeof program_frame);
  regs_ = kvm_regs{};
  regs_.rip = ENTRY_GATE;
  regs_.rsp = FRAME_ADDR;
  regs_.rflags = EFLAGS_FIXED;
  regs_dirty_ = true;
  return true;
}

uint64_t* KvmEngine::frame() const { return reinterpret_cast<uint64_t*>(space_.at(FRAME_ADDR)); }

uint32_t KvmEngine::user_eip() const {
  return in_program() ? static_cast<uint32_t>(regs_.rip)
                      : static_cast<uint32_t>(frame()[FRAME_EIP]);
}

uint32_t KvmEngine::user_esp() const {
  return in_program() ? static_cast<uint32_t>(regs_.rsp)
                      : static_cast<uint32_t>(frame()[FRAME_ESP]);
}

uint32_t KvmEngine::user_eflags() const {
  return in_program() ? static_cast<uint32_t>(regs_.rflags)
                      : static_cast<uint32_t>(frame()[FRAME_EFLAGS]);
}

void KvmEngine::set_user_eip(uint32_t value) {
  if (in_program()) {
    regs_.rip = value;
    regs_dirty_ = true;
  } else {
    frame()[FRAME_EIP] = value;
  }
}

void KvmEngine::set_user_esp(uint32_t value) {
  if (in_program()) {
    regs_.rsp = value;
    regs_dirty_ = true;
  } else {
    frame()[FRAME_ESP] = value;
  }
}

void KvmEngine::set_user_eflags(uint32_t value) {
  value = (value & EFLAGS_USER) | EFLAGS_FIXED | EFLAGS_IF;
  if (in_program()) {
    regs_.rflags = value;
    regs_dirty_ = true;
  } else {
    frame()[FRAME_EFLAGS] = value;
  }
}

void KvmEngine::end_step() {
  if (!stepping_) return;
  stepping_ = false;
  set_user_eflags(user_eflags() & ~EFLAGS_TF);
}

Stop KvmEngine::service_stop() {
  end_step();
  Stop stop{StopKind::SERVICE_CALL};
  stop.call.nr = static_cast<uint32_t>(regs_.rax);
  const uint64_t args[6] = {regs_.rbx, regs_.rcx, regs_.rdx, regs_.rsi, regs_.rdi, regs_.rbp};
  for (int i = 0; i < 6; ++i) stop.call.args[i] = static_cast<uint32_t>(args[i]);
  return stop;
}

Stop KvmEngine::signal_stop(int sig) {
  Stop stop{StopKind::SIGNAL};
  stop.status = sig;
  return stop;
}

Stop KvmEngine::killed(int sig) {
  alive_ = false;
  return {StopKind::KILLED, {}, 0, sig, false};
}

Stop KvmEngine::machine_failed(const std::string& why) {
  std::fprintf(stderr, "ozrun: %s: the virtual machine failed: %s\n", name_.c_str(), why.c_str());
  return killed(SIGSEGV);
}

Stop KvmEngine::run_to_next_stop() {
  if (!alive_) return {StopKind::KILLED, {}, 0, SIGKILL, false};
  // What a debugger chose at the last signal stop.
  if (int sig = pending_signal_) {
    pending_signal_ = 0;
    if (ends_program(sig)) return killed(sig);
  }
  if (resume_ == Resume::STEP) {
    stepping_ = true;
    set_user_eflags(user_eflags() | EFLAGS_TF);
  }
  for (;;) {
    if (int sig = external_signal_.exchange(0)) {
      // A signal during the probe is the program's, to take at its start.
      if (probing_) {
        external_signal_.store(sig);
        return signal_stop(sig);
      }
      end_step();
      if (report_signals_ && sig != SIGKILL) return signal_stop(sig);
      if (ends_program(sig)) return killed(sig);
    }
    if (regs_dirty_) {
      run_->s.regs.regs = regs_;
      run_->kvm_dirty_regs = KVM_SYNC_X86_REGS;
      regs_dirty_ = false;
    }
    int r = ioctl(vcpu_fd_, KVM_RUN, 0);
    int error = errno;
    run_->immediate_exit = 0;
    std::atomic_thread_fence(std::memory_order_seq_cst);
    regs_ = run_->s.regs.regs;
    if (r < 0) {
      if (error == EINTR || error == EAGAIN) continue;
      return machine_failed(std::strerror(error));
    }
    switch (run_->exit_reason) {
      case KVM_EXIT_IO: {
        unsigned port = run_->io.port;
        if (run_->io.direction != KVM_EXIT_IO_OUT) break;
        if (port == SERVICE_PORT) return service_stop();
        if (port < FAULT_PORT_BASE || port >= FAULT_PORT_BASE + EXCEPTIONS) break;
        unsigned vector = port - FAULT_PORT_BASE;
        bool from_program = (regs_.rsp == FRAME_ADDR || regs_.rsp == FRAME_ADDR - 8) &&
                            frame()[FRAME_CS] == USER_CS;
        if (!from_program) {
          // A step trap inside the gate itself: nothing of the program's.
          if (vector == 1) continue;
          // The gate could not return to the program (gdb gave it a frame
          // the processor refuses): the program dies as Linux would end it.
          return killed(SIGSEGV);
        }
        // Nested under another hypervisor, KVM may have to emulate a
        // software interrupt whose delivery it interrupted, and answers an
        // int it cannot emulate with #UD. Both instructions are valid here:
        // they are carried out as the processor would have.
        if (vector == 6) {
          uint8_t op[2];
          size_t n = debug_read(user_eip(), op, 2);
          if (n == 2 && op[0] == 0xcd && op[1] == 0x80) {
            set_user_eip(user_eip() + 2);
            return service_stop();
          }
          if (n >= 1 && op[0] == 0xcc) {
            set_user_eip(user_eip() + 1);
            vector = 3;
          }
        }
        last_vector_ = static_cast<int>(vector);
        end_step();
        int sig = signal_for(vector);
        if (report_signals_) return signal_stop(sig);
        return killed(sig);
      }
      case KVM_EXIT_DEBUG: {
        // A watchpoint's hit, after the instruction that touched it.
        debug_status_ = static_cast<uint32_t>(run_->debug.arch.dr6);
        end_step();
        last_vector_ = 1;
        if (report_signals_) return signal_stop(SIGTRAP);
        return killed(SIGTRAP);
      }
      case KVM_EXIT_INTR: continue;
      case KVM_EXIT_SHUTDOWN: return machine_failed("triple fault");
      case KVM_EXIT_FAIL_ENTRY: return machine_failed("the virtual CPU could not enter");
      case KVM_EXIT_INTERNAL_ERROR: return machine_failed("KVM internal error");
      default: break;
    }
    return machine_failed("unexpected exit " + std::to_string(run_->exit_reason));
  }
}

void KvmEngine::set_result(int32_t value) {
  regs_.rax = static_cast<uint32_t>(value);
  regs_dirty_ = true;
}

void KvmEngine::kill() { alive_ = false; }

void KvmEngine::send_signal(int sig) {
  if (sig == SIGKILL) {
    external_signal_.store(SIGKILL);
  } else {
    int none = 0;
    external_signal_.compare_exchange_strong(none, sig);
  }
  // Out of the guest now, or at once when it is about to enter.
  if (run_) run_->immediate_exit = 1;
  if (tid_ > 0) syscall(SYS_tgkill, getpid(), tid_, SIGURG);
}

void KvmEngine::interrupt(int sig) { send_signal(sig); }

bool KvmEngine::memory_layout(std::vector<MappingLine>& lines, std::string&) {
  lines = layout_;
  return true;
}

bool KvmEngine::read_memory(uint32_t addr, void* out, size_t len) {
  if (!space_.user_may(addr, len, false)) return false;
  std::memcpy(out, space_.at(addr), len);
  return true;
}

bool KvmEngine::write_memory(uint32_t addr, const void* in, size_t len) {
  if (!space_.user_may(addr, len, true)) return false;
  std::memcpy(space_.at(addr), in, len);
  return true;
}

size_t KvmEngine::read_memory_prefix(uint32_t addr, void* out, size_t len) {
  size_t n = space_.user_readable_prefix(addr, len);
  std::memcpy(out, space_.at(addr), n);
  return n;
}

size_t KvmEngine::debug_read(uint32_t addr, void* out, size_t len) {
  size_t done = 0;
  while (done < len && space_.user_mapped(static_cast<uint32_t>(addr + done))) {
    size_t n = std::min<size_t>(len - done, PAGE - (addr + done) % PAGE);
    std::memcpy(static_cast<uint8_t*>(out) + done, space_.at(static_cast<uint32_t>(addr + done)),
                n);
    done += n;
  }
  return done;
}

bool KvmEngine::debug_write(uint32_t addr, const void* in, size_t len) {
  for (uint64_t page = page_floor(addr); page < uint64_t{addr} + len; page += PAGE)
    if (!space_.user_mapped(static_cast<uint32_t>(page))) return false;
  std::memcpy(space_.at(addr), in, len);
  return true;
}

void KvmEngine::flush_translations() {
  // The service gate reloads CR3 on its way back.
  *space_.at(FLUSH_FLAG) = 1;
}

std::optional<int32_t> KvmEngine::map(uint32_t addr, uint32_t len, uint32_t prot,
                                      Placement placement) {
  uint64_t size = page_ceil(len);
  if (size == 0 || size > USER_TOP) return -ENOMEM;
  uint32_t at = addr;
  bool fits = addr % PAGE == 0 && addr >= LOWEST_MAPPING && uint64_t{addr} + size <= USER_TOP;
  switch (placement) {
    case Placement::ANYWHERE:
      if (!fits || addr < image_end_ || addr + size > stack_low_ || space_.any_mapped(addr, size))
        at = space_.find_free_below(stack_low_, image_end_, size);
      if (at == 0) return -ENOMEM;
      break;
    case Placement::FIXED:
      if (!fits) return -ENOMEM;
      break;
    case Placement::FIXED_NOREPLACE:
      if (!fits) return -ENOMEM;
      if (space_.any_mapped(addr, size)) return -EEXIST;
      break;
  }
  space_.map_zeroed(at, size, access_of(prot));
  flush_translations();
  return static_cast<int32_t>(at);
}

std::optional<int32_t> KvmEngine::protect(uint32_t addr, uint32_t len, uint32_t prot) {
  uint64_t size = page_ceil(len);
  if (addr % PAGE != 0) return -EINVAL;
  if (uint64_t{addr} + size > USER_TOP || !space_.protect(addr, size, access_of(prot)))
    return -ENOMEM;
  flush_translations();
  return 0;
}

std::optional<int32_t> KvmEngine::unmap(uint32_t addr, uint32_t len) {
  uint64_t size = page_ceil(len);
  if (addr % PAGE != 0 || size == 0 || uint64_t{addr} + size > USER_TOP) return -EINVAL;
  space_.unmap(addr, size);
  flush_translations();
  return 0;
}

bool KvmEngine::read_registers(ProgramRegisters& regs) {
  kvm_sregs sregs;
  kvm_fpu fpu;
  if (ioctl(vcpu_fd_, KVM_GET_SREGS, &sregs) != 0 || ioctl(vcpu_fd_, KVM_GET_FPU, &fpu) != 0)
    return false;
  uint32_t* g = regs.general;
  g[REG_EAX] = static_cast<uint32_t>(regs_.rax);
  g[REG_ECX] = static_cast<uint32_t>(regs_.rcx);
  g[REG_EDX] = static_cast<uint32_t>(regs_.rdx);
  g[REG_EBX] = static_cast<uint32_t>(regs_.rbx);
  g[REG_ESP] = user_esp();
  g[REG_EBP] = static_cast<uint32_t>(regs_.rbp);
  g[REG_ESI] = static_cast<uint32_t>(regs_.rsi);
  g[REG_EDI] = static_cast<uint32_t>(regs_.rdi);
  g[REG_EIP] = user_eip();
  g[REG_EFLAGS] = user_eflags();
  g[REG_CS] = in_program() ? sregs.cs.selector : static_cast<uint32_t>(frame()[FRAME_CS]);
  g[REG_SS] = in_program() ? sregs.ss.selector : static_cast<uint32_t>(frame()[FRAME_SS]);
  g[REG_DS] = sregs.ds.selector;
  g[REG_ES] = sregs.es.selector;
  g[REG_FS] = sregs.fs.selector;
  g[REG_GS] = sregs.gs.selector;
  user_fpregs_struct& f = regs.fpu;
  f = user_fpregs_struct{};
  f.cwd = fpu.fcw;
  f.swd = fpu.fsw;
  f.ftw = fpu.ftwx;
  f.fop = fpu.last_opcode;
  f.rip = fpu.last_ip;
  f.rdp = fpu.last_dp;
  f.mxcsr = fpu.mxcsr;
  std::memcpy(f.st_space, fpu.fpr, sizeof fpu.fpr);
  std::memcpy(f.xmm_space, fpu.xmm, sizeof f.xmm_space);
  return true;
}

bool KvmEngine::write_registers(const ProgramRegisters& regs) {
  kvm_fpu fpu;
  if (ioctl(vcpu_fd_, KVM_GET_FPU, &fpu) != 0) return false;
  const uint32_t* g = regs.general;
  regs_.rax = g[REG_EAX];
  regs_.rcx = g[REG_ECX];
  regs_.rdx = g[REG_EDX];
  regs_.rbx = g[REG_EBX];
  regs_.rbp = g[REG_EBP];
  regs_.rsi = g[REG_ESI];
  regs_.rdi = g[REG_EDI];
  regs_dirty_ = true;
  set_user_esp(g[REG_ESP]);
  set_user_eip(g[REG_EIP]);
  set_user_eflags(g[REG_EFLAGS]);
  const user_fpregs_struct& f = regs.fpu;
  fpu.fcw = f.cwd;
  fpu.fsw = f.swd;
  fpu.ftwx = static_cast<uint8_t>(f.ftw);
  fpu.last_opcode = f.fop;
  fpu.last_ip = f.rip;
  fpu.last_dp = f.rdp;
  fpu.mxcsr = f.mxcsr;
  std::memcpy(fpu.fpr, f.st_space, sizeof fpu.fpr);
  std::memcpy(fpu.xmm, f.xmm_space, sizeof f.xmm_space);
  return ioctl(vcpu_fd_, KVM_SET_FPU, &fpu) == 0;
}

bool KvmEngine::set_debug_registers(const uint32_t addr[4], uint32_t control) {
  // KVM's guest debugging: the hits exit to ozrun (KVM_EXIT_DEBUG), and the
  // machine's own debug registers stay the program's.
  kvm_guest_debug debug{};
  if (control != 0) {
    debug.control = KVM_GUESTDBG_ENABLE | KVM_GUESTDBG_USE_HW_BP;
    for (int i = 0; i < 4; ++i) debug.arch.debugreg[i] = addr[i];
    debug.arch.debugreg[7] = control | 0x400;  // bit 10 reads as one
  }
  return ioctl(vcpu_fd_, KVM_SET_GUEST_DEBUG, &debug) == 0;
}

uint32_t KvmEngine::take_debug_status() {
  uint32_t status = debug_status_;
  debug_status_ = 0;
  return status;
}

}  // namespace ozrun
