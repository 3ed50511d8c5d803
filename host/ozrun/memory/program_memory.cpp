#include "memory/program_memory.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include "memory/memory_layout.h"

namespace ozrun {
namespace {

// The pages that hold the vDSO's data ("[vvar]", "[vvar_vclock]") are mapped
// readable, yet cannot be read from another process: they count as no
// program memory, as they did for a copy.
uint8_t access_from_outside(const MappingLine& line) {
  if (line.name.rfind("[vvar", 0) == 0) return NO_ACCESS;
  return (line.readable ? READ : 0) | (line.writable ? WRITE : 0);
}

RegionKind kind_of(const MappingLine& line) {
  if (line.name == "[stack]") return RegionKind::STACK;
  if (line.name == "[vdso]" || line.name.rfind("[vvar", 0) == 0) return RegionKind::LINUX_PAGES;
  return RegionKind::IMAGE;
}

}  // namespace

ProgramMemory::ProgramMemory(Engine& engine) : engine_(engine) {}

bool ProgramMemory::learn_layout(std::string& error) {
  std::vector<MappingLine> lines;
  if (!engine_.memory_layout(lines, error)) return false;
  const MappingLine* stack = nullptr;
  for (const MappingLine& line : lines) {
    RegionKind kind = kind_of(line);
    regions_.assign({line.start, line.end, access_from_outside(line), kind});
    if (kind == RegionKind::STACK) stack = &line;
    if (kind == RegionKind::IMAGE) window_start_ = std::max(window_start_, line.end);
  }
  if (!stack) {
    error = "its memory map shows no stack";
    return false;
  }
  stack_low_ = stack->start;
  uint64_t room = std::max(engine_.stack_room(), stack->end - stack->start);
  stack_floor_ = stack->end > room ? stack->end - room : 0;
  // Nothing else may lie in the room the stack grows into.
  for (const MappingLine& line : lines)
    if (line.end <= stack->start && kind_of(line) != RegionKind::STACK)
      stack_floor_ = std::max(stack_floor_, line.end);
  window_end_ = page_floor(stack_floor_);
  return true;
}

bool ProgramMemory::read(uint32_t addr, void* out, size_t len) {
  if (len == 0) return true;
  if (!fits_address_space(addr, len)) return false;
  return engine_.read_memory(addr, out, len);
}

bool ProgramMemory::write(uint32_t addr, const void* in, size_t len) {
  if (len == 0) return true;
  if (!fits_address_space(addr, len)) return false;
  return engine_.write_memory(addr, in, len);
}

bool ProgramMemory::readable(uint32_t addr, uint64_t len) { return allows(addr, len, READ); }

bool ProgramMemory::writable(uint32_t addr, uint64_t len) { return allows(addr, len, WRITE); }

bool ProgramMemory::allows(uint32_t addr, uint64_t len, uint8_t access) {
  if (!fits_address_space(addr, len)) return false;
  uint64_t end = uint64_t{addr} + len;
  if (regions_.allows(addr, end, access)) return true;
  return addr < stack_low_ && stack_reaches(addr) && regions_.allows(addr, end, access);
}

bool ProgramMemory::stack_reaches(uint64_t addr) {
  if (addr < stack_floor_) return false;
  // The stack is one mapping from its lowest page to its top, and nothing
  // else lies in its room: if this page is mapped, so is all up to the
  // lowest page known. Linux may grow the stack for this very read, or not
  // (since 6.5 a read from outside never grows it), exactly as it would for
  // the data's own transfer.
  uint64_t page = page_floor(addr);
  char byte;
  if (!read(static_cast<uint32_t>(page), &byte, 1)) return false;
  regions_.assign({page, stack_low_, READ | WRITE, RegionKind::STACK});
  stack_low_ = page;
  return true;
}

char* ProgramMemory::chunk() {
  // new char[] leaves the bytes uninitialised: the pages stay untouched
  // until a transfer uses them.
  if (!chunk_) chunk_.reset(new char[CHUNK]);
  return chunk_.get();
}

bool ProgramMemory::in_mapping_window(uint64_t addr, uint64_t len) const {
  return addr >= window_start_ && addr <= window_end_ && len <= window_end_ - addr;
}

bool ProgramMemory::free_for_mapping(uint64_t addr, uint64_t len) const {
  return in_mapping_window(addr, len) && regions_.overlapping(addr, addr + len).empty();
}

bool ProgramMemory::only_own_mappings(uint64_t addr, uint64_t len) const {
  if (!in_mapping_window(addr, len)) return false;
  for (const Region& r : regions_.overlapping(addr, addr + len))
    if (r.kind != RegionKind::MAPPED) return false;
  return true;
}

void ProgramMemory::note_mapped(uint64_t addr, uint64_t len, uint8_t access) {
  regions_.assign({addr, addr + len, access, RegionKind::MAPPED});
}

void ProgramMemory::note_unmapped(uint64_t addr, uint64_t len) { regions_.erase(addr, addr + len); }

int ProgramMemory::read_path(uint32_t addr, std::string& out) {
  char buffer[PATH_MAX];
  uint64_t room = (uint64_t{1} << 32) - addr;
  size_t got = engine_.read_memory_prefix(addr, buffer, std::min<uint64_t>(sizeof buffer, room));
  if (got == 0) return -EFAULT;
  const char* nul = static_cast<const char*>(std::memchr(buffer, 0, static_cast<size_t>(got)));
  if (nul) {
    out.assign(buffer, static_cast<size_t>(nul - buffer));
    return 0;
  }
  return static_cast<size_t>(got) == sizeof buffer ? -ENAMETOOLONG : -EFAULT;
}

}  // namespace ozrun
