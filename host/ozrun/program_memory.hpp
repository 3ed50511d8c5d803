// The traced program's memory, moved with process_vm_readv/writev.
//
// A transfer counts only when it moves every byte asked for: these calls may
// stop part-way at an unmapped or read-only page, and a part-done transfer
// is treated as a failure (the services answer -EFAULT).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ozrun {

class ProgramMemory {
 public:
  // Bulk data moves in chunks of at most this size, so that a huge length
  // never becomes a huge allocation.
  static constexpr size_t kChunk = size_t{1} << 20;

  explicit ProgramMemory(pid_t pid);

  bool read(uint32_t addr, void* out, size_t len);
  bool write(uint32_t addr, const void* in, size_t len);

  // Whether the program can read, or write, every byte of [addr, addr+len).
  // Checking a range before a call has any effect keeps a bad length from
  // leaving a service half done.
  bool readable(uint32_t addr, uint64_t len);
  bool writable(uint32_t addr, uint64_t len);

  // A NUL-terminated path of at most PATH_MAX bytes with its NUL: 0, or
  // -EFAULT (not all in memory) or -ENAMETOOLONG (no NUL within PATH_MAX).
  int read_path(uint32_t addr, std::string& out);

  // A scratch buffer of kChunk bytes for the services' bulk transfers.
  char* chunk() { return chunk_.data(); }

 private:
  pid_t pid_;
  std::vector<char> chunk_;
  std::vector<char> probe_;
};

// Whether [addr, addr+len) fits in the 32-bit address space.
inline bool fits_address_space(uint32_t addr, uint64_t len) {
  return uint64_t{addr} + len <= (uint64_t{1} << 32);
}

}  // namespace ozrun
