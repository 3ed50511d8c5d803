// The loadable segments of an executable that elf_check.h accepted: where
// each goes, how much of it comes from the file, and what it allows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ozrun {

struct LoadSegment {
  uint32_t vaddr;
  uint32_t mem_size;
  uint32_t file_offset;
  uint32_t file_size;
  bool readable, writable, executable;
};

struct ElfImage {
  uint32_t entry = 0;
  std::vector<LoadSegment> segments;
};

// False with `error` when the headers cannot be read or a segment is not
// loadable as it stands (file bytes beyond the file, more file than memory,
// a range that wraps).
bool read_elf_image(int fd, ElfImage& image, std::string& error);

}  // namespace ozrun
