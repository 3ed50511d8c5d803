// The program's mappings as its kernel lists them in /proc/PID/maps: read
// once, while the program is held at its first instruction, to learn where
// execve put its segments, its stack and the kernel's own vDSO pages.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace ozrun {

struct MappingLine {
  uint64_t start;
  uint64_t end;
  bool readable;
  bool writable;
  std::string name;  // "[stack]", "[vdso]", a file's path, or empty
};

// Fills `lines` in address order; false with `error` set if the list cannot
// be read or parsed.
bool read_memory_layout(pid_t pid, std::vector<MappingLine>& lines, std::string& error);

}  // namespace ozrun
