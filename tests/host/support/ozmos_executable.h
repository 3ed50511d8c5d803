// Checks every ozmos executable must pass.
//
// Its layout, as a list of the ways a file departs from it (empty when it
// has it):
// - three loadable segments in address order: code (R X), read-only data
//   (R), data (R W), each starting on its own 4 KiB page in memory at a file
//   offset congruent with its address, and lying within the file;
// - the code segment at 0x400000, from a page-aligned file offset, holding
//   neither the ELF header nor the program headers;
// - the entry point at the code segment's first byte, which is also
//   `_start` where the file keeps its symbols.
#pragma once

#include <string>
#include <vector>

#include "support/elf_image.h"

std::vector<std::string> layout_faults(const ElfImage& img);

// What readelf, objdump and gdb say on their standard error when they read
// the whole file (its headers, sections and code), each line marked with the
// tool's name, and any tool that fails; empty when they read it without
// complaint.
std::string tool_complaints(const std::string& path);
