/*
 * Keeps the guest's memory in one host mapping and its page tables inside that same block, so
 * changing what a page allows is a plain store into a flat array of entries. create() must succeed
 * before anything else is called, since the other methods reach the block through base_. The
 * entries are also the only record of what is mapped: the searches and access checks read them
 * back. Nothing here flushes the processor's cached translations; KvmEngine's map, protect and
 * unmap ask for that afterwards.
 */
#include "engine/guest_space.h"

#include <sys/mman.h>

#include <algorithm>

namespace ozrun::kvm {
namespace {

constexpr uint64_t PRESENT = 1;
constexpr uint64_t WRITABLE = 2;
constexpr uint64_t USER = 4;
constexpr uint64_t MAPPED = 1 << 9;  // ignored by the processor: ours
constexpr uint64_t NO_EXECUTE = uint64_t{1} << 63;
constexpr unsigned DIRECTORY_ENTRIES = 2048;

// MAPPED keeps a reserved page's entry nonzero, so the searches see it as taken. A readable,
// writable program page at 0x10000 gets 0x10207 plus the NO_EXECUTE bit.
uint64_t entry_for(uint32_t page, uint8_t access) {
  if (access == 0) return MAPPED;  // reserved: present to us, not to the program
  uint64_t e = page | PRESENT | MAPPED;
  if (access & PAGE_WRITE) e |= WRITABLE;
  if (!(access & PAGE_KERNEL)) e |= USER;
  if (!(access & PAGE_EXECUTE)) e |= NO_EXECUTE;
  return e;
}

}  // namespace

GuestSpace::~GuestSpace() {
  if (base_) munmap(base_, SLOT_BYTES);
}

bool GuestSpace::create() {
  void* p = mmap(nullptr, SLOT_BYTES, PROT_READ | PROT_WRITE,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) return false;
  base_ = static_cast<uint8_t*>(p);
  // The first 512 GiB, of which the first four are the 32-bit space: four
  // directories whose entries all point at their (empty) tables. Every
  // permission is decided in the tables.
  auto* pml4 = reinterpret_cast<uint64_t*>(at(PML4_ADDR));
  pml4[0] = PDPT_ADDR | PRESENT | WRITABLE | USER;
  auto* pdpt = reinterpret_cast<uint64_t*>(at(PDPT_ADDR));
  for (unsigned i = 0; i < 4; ++i) pdpt[i] = (PD_BASE + i * PAGE) | PRESENT | WRITABLE | USER;
  auto* pde = reinterpret_cast<uint64_t*>(at(PD_BASE));
  // The four directories are contiguous, so one loop fills them: entry 512 is the first of the
  // second.
  for (unsigned i = 0; i < DIRECTORY_ENTRIES; ++i)
    pde[i] = (PT_BASE + i * PAGE) | PRESENT | WRITABLE | USER;
  return true;
}

uint64_t& GuestSpace::pte(uint32_t addr) const {
  return reinterpret_cast<uint64_t*>(at(PT_BASE))[addr / PAGE];
}

void GuestSpace::map_zeroed(uint32_t addr, uint64_t len, uint8_t access) {
  // Private anonymous memory reads as zeros after this, even where an older mapping left data.
  madvise(at(addr), len, MADV_DONTNEED);
  for (uint64_t page = addr; page < uint64_t{addr} + len; page += PAGE)
    pte(static_cast<uint32_t>(page)) = entry_for(static_cast<uint32_t>(page), access);
}

bool GuestSpace::protect(uint32_t addr, uint64_t len, uint8_t access) {
  // The whole range is checked before any entry changes, so a refusal leaves it untouched; `len`
  // must be whole pages.
  if (!std::all_of(&pte(addr), &pte(addr) + len / PAGE, [](uint64_t e) { return e & MAPPED; }))
    return false;
  for (uint64_t page = addr; page < uint64_t{addr} + len; page += PAGE)
    pte(static_cast<uint32_t>(page)) = entry_for(static_cast<uint32_t>(page), access);
  return true;
}

void GuestSpace::unmap(uint32_t addr, uint64_t len) {
  std::fill(&pte(addr), &pte(addr) + len / PAGE, 0);
  madvise(at(addr), len, MADV_DONTNEED);
}

bool GuestSpace::any_mapped(uint32_t addr, uint64_t len) const {
  return std::any_of(&pte(addr), &pte(addr) + len / PAGE, [](uint64_t e) { return e != 0; });
}

// With 0x4e000 the only page taken below a `high` of 0x50000, 0x2000 bytes do not fit above it;
// the run restarts there and 0x4c000 is returned.
uint32_t GuestSpace::find_free_below(uint32_t high, uint32_t low, uint64_t len) const {
  // Top down, as Linux places mappings: the free run ending highest.
  uint64_t run_end = high;
  for (uint64_t page = high; page >= uint64_t{low} + PAGE;) {
    page -= PAGE;
    if (pte(static_cast<uint32_t>(page)) != 0) {
      run_end = page;
      continue;
    }
    if (run_end - page >= len) return static_cast<uint32_t>(page);
  }
  return 0;
}

bool GuestSpace::user_may(uint32_t addr, uint64_t len, bool write) const {
  if (len == 0) return true;
  uint64_t need = PRESENT | USER | (write ? WRITABLE : 0);
  // Starts at the page holding `addr`: 4 bytes at 0x10ffe check pages 0x10000 and 0x11000. The
  // 64-bit counter meets USER_TOP instead of wrapping.
  for (uint64_t page = addr & ~(PAGE - 1); page < uint64_t{addr} + len; page += PAGE) {
    if (page >= USER_TOP) return false;
    if ((pte(static_cast<uint32_t>(page)) & need) != need) return false;
  }
  return true;
}

size_t GuestSpace::user_readable_prefix(uint32_t addr, size_t len) const {
  size_t done = 0;
  while (done < len) {
    uint64_t at_addr = uint64_t{addr} + done;
    if (at_addr >= USER_TOP || !user_may(static_cast<uint32_t>(at_addr), 1, false)) break;
    // The first step ends at a page boundary: from 0x10ff0, 0x100 bytes go as 0x10, then 0xf0.
    done += std::min<size_t>(len - done, PAGE - at_addr % PAGE);
  }
  return done;
}

uint8_t GuestSpace::access(uint32_t addr) const {
  uint64_t e = pte(addr);
  if (!(e & PRESENT)) return 0;
  return PAGE_READ | (e & WRITABLE ? PAGE_WRITE : 0) | (e & NO_EXECUTE ? 0 : PAGE_EXECUTE) |
         (e & USER ? 0 : PAGE_KERNEL);
}

// Reserved pages fail this too, as their entries lack PRESENT.
bool GuestSpace::user_mapped(uint32_t addr) const {
  return addr < USER_TOP && (pte(addr) & (PRESENT | USER)) == (PRESENT | USER);
}

}  // namespace ozrun::kvm
