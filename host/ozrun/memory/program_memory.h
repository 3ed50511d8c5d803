// The program's memory: what lies where, and moving bytes in and out through
// its engine.
//
// Whether a range is readable or writable is decided from ozrun's own map
// of the program's memory, never by touching it: the engine's list of the
// mappings the program started with (segments, stack, any host pages), read
// once at start, and the mappings the program has since made through the
// mmap service. A stack may grow as the program uses it (the ptrace engine's
// does; the KVM engine maps it whole); a range below its lowest known page but
// within the room the stack may grow into is looked up with a one-byte read
// of its lowest page, which answers exactly as the kernel would for a copy.
//
// A transfer counts only when it moves every byte asked for: an engine may
// stop part-way at an unmapped or read-only page, and a part-done transfer
// is treated as a failure (the services answer -EFAULT).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/engine.h"
#include "memory/region_map.h"

namespace ozrun {

class ProgramMemory {
 public:
  // Bulk data moves in chunks of at most this size, so that a huge length
  // never becomes a huge allocation.
  static constexpr size_t CHUNK = size_t{1} << 20;

  explicit ProgramMemory(Engine& engine);

  // Learns the program's memory as it was started; call once, while the
  // program is held at its first instruction. False with `error` if the
  // kernel's list of its mappings cannot be read.
  bool learn_layout(std::string& error);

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

  // A scratch buffer of CHUNK bytes for the services' bulk transfers,
  // allocated at first use and never cleared: only what a transfer moves
  // is ever touched.
  char* chunk();

  // ---- the mmap service's bookkeeping ----
  // Mappings go only between the end of the image and the lowest address
  // the stack may grow to (its size limit below its top).
  bool in_mapping_window(uint64_t addr, uint64_t len) const;
  // In the window, with nothing mapped there.
  bool free_for_mapping(uint64_t addr, uint64_t len) const;
  // In the window, holding nothing but the program's own mappings.
  bool only_own_mappings(uint64_t addr, uint64_t len) const;
  // The program now has a mapping over [addr, addr+len) allowing `access`,
  // or none there.
  void note_mapped(uint64_t addr, uint64_t len, uint8_t access);
  void note_unmapped(uint64_t addr, uint64_t len);

  Engine& engine() { return engine_; }

 private:
  bool allows(uint32_t addr, uint64_t len, uint8_t access);
  // Whether the stack has grown down to the page at `addr`; if so, the map
  // now says so.
  bool stack_reaches(uint64_t addr);

  Engine& engine_;
  RegionMap regions_;
  uint64_t stack_low_ = 0;    // the lowest page known to be stack
  uint64_t stack_floor_ = 0;  // the lowest address the stack may grow to
  uint64_t window_start_ = 0;
  uint64_t window_end_ = 0;
  std::unique_ptr<char[]> chunk_;
};

// Whether [addr, addr+len) fits in the 32-bit address space.
inline bool fits_address_space(uint32_t addr, uint64_t len) {
  return uint64_t{addr} + len <= (uint64_t{1} << 32);
}

}  // namespace ozrun
