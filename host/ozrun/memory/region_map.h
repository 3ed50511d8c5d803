// The program's address space as ozrun knows it: non-overlapping regions of
// whole pages, each with what the program may do there and what it holds.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

namespace ozrun {

constexpr uint64_t PAGE_BYTES = 4096;

constexpr uint64_t page_floor(uint64_t addr) { return addr & ~(PAGE_BYTES - 1); }
constexpr uint64_t page_ceil(uint64_t addr) { return page_floor(addr + PAGE_BYTES - 1); }

enum Access : uint8_t {
  NO_ACCESS = 0,
  READ = 1,
  WRITE = 2,
};

enum class RegionKind : uint8_t {
  IMAGE,        // the executable's segments, as the kernel loaded them
  STACK,        // the stack, from its lowest known page to its top
  LINUX_PAGES,  // the host kernel's own pages (vDSO and its data)
  MAPPED,       // memory the program mapped through the mmap service
};

struct Region {
  uint64_t start;  // page-aligned
  uint64_t end;    // page-aligned, past the last byte
  uint8_t access;  // Access bits: what a service may do with the bytes
  RegionKind kind;
};

class RegionMap {
 public:
  // Puts `region` over its range, replacing whatever lay there.
  void assign(const Region& region);
  // Forgets [start, end); regions that straddle an edge keep their outer part.
  void erase(uint64_t start, uint64_t end);

  // Whether every byte of [start, end) lies in a region that allows `access`.
  bool allows(uint64_t start, uint64_t end, uint8_t access) const;
  // The regions that share at least one byte with [start, end), in order.
  std::vector<Region> overlapping(uint64_t start, uint64_t end) const;

 private:
  std::map<uint64_t, Region> by_start_;
};

}  // namespace ozrun
