// The KVM engine's address space: one block of host memory that is the
// virtual machine's physical memory, with every linear address below
// SLOT_BYTES at the physical address of the same number, and the four-level
// page tables that say which of those pages the program may touch and how.
// (The machine runs in long mode, the program in a 32-bit compatibility
// segment: KVM on some hosts offers paging only with long mode.)
//
// Layout of the 32-bit linear (and physical) space:
//   [0, USER_TOP)        the program's: its segments, its stack, its mappings
//   [KERNEL_BASE, ...)   supervisor pages: descriptor tables, the gate code,
//                        its stack; and the page tables (not mapped at all)
// The host memory is reserved without backing: only pages the program or
// the tables touch cost host memory, and unmapped pages are given back.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ozrun::kvm {

constexpr uint64_t PAGE = 4096;
constexpr uint32_t USER_TOP = 0xf0000000;
constexpr uint32_t KERNEL_BASE = USER_TOP;
constexpr uint32_t PML4_ADDR = KERNEL_BASE;
constexpr uint32_t PDPT_ADDR = KERNEL_BASE + 0x1000;
constexpr uint32_t PD_BASE = KERNEL_BASE + 0x2000;  // four directories, one after another
constexpr uint32_t GDT_ADDR = KERNEL_BASE + 0x6000;
constexpr uint32_t IDT_ADDR = KERNEL_BASE + 0x7000;
constexpr uint32_t TSS_ADDR = KERNEL_BASE + 0x8000;
constexpr uint32_t GATE_CODE_ADDR = KERNEL_BASE + 0x9000;
constexpr uint32_t GATE_DATA_ADDR = KERNEL_BASE + 0xa000;
constexpr uint32_t KERNEL_STACK_LOW = KERNEL_BASE + 0xb000;
constexpr uint32_t KERNEL_STACK_TOP = KERNEL_BASE + 0xd000;
// 2048 page tables, one per 2 MiB of the linear space, one after another:
// the entry for linear address A is entry A / 4096 of one flat array.
constexpr uint32_t PT_BASE = KERNEL_BASE + 0x100000;
constexpr uint64_t SLOT_BYTES = uint64_t{KERNEL_BASE} + 0x1000000;

// What a page allows the program.
enum PageAccess : uint8_t {
  PAGE_READ = 1,
  PAGE_WRITE = 2,
  PAGE_EXECUTE = 4,
  PAGE_KERNEL = 8,  // the gate's own pages: the program may not touch them
};

class GuestSpace {
 public:
  GuestSpace() = default;
  ~GuestSpace();
  GuestSpace(const GuestSpace&) = delete;
  GuestSpace& operator=(const GuestSpace&) = delete;

  // Reserves the memory and sets up empty page tables: false with errno.
  bool create();
  uint8_t* host_base() const { return base_; }

  // Pages [addr, addr+len) now allow `access` (0: reserved, no access) and
  // read as zeros; other pages keep what they hold.
  void map_zeroed(uint32_t addr, uint64_t len, uint8_t access);
  // Changes what mapped pages allow; false (nothing changed) when a page of
  // the range is not mapped.
  bool protect(uint32_t addr, uint64_t len, uint8_t access);
  // Forgets the pages and gives their memory back.
  void unmap(uint32_t addr, uint64_t len);
  // Whether any page of the range is mapped (reserved ones count).
  bool any_mapped(uint32_t addr, uint64_t len) const;
  // The highest free range of `len` bytes within [low, high), or 0.
  uint32_t find_free_below(uint32_t high, uint32_t low, uint64_t len) const;

  // The program's own access to every byte of a range: `write` or read.
  bool user_may(uint32_t addr, uint64_t len, bool write) const;
  // Bytes from addr on that the program may read, up to len.
  size_t user_readable_prefix(uint32_t addr, size_t len) const;
  // Whether a page is mapped for the program, whatever it allows.
  bool user_mapped(uint32_t addr) const;
  // What the page at `addr` allows (0 when it is not mapped or reserved).
  uint8_t access(uint32_t addr) const;

  uint8_t* at(uint32_t addr) const { return base_ + addr; }

 private:
  uint64_t& pte(uint32_t addr) const;

  uint8_t* base_ = nullptr;
};

}  // namespace ozrun::kvm
