// Decides, before anything starts, whether PROGRAM is something ozrun runs:
// a 32-bit little-endian i386 ELF executable with no interpreter and no
// dynamic section, the only kind the ozmos kernel loads.
#pragma once

#include <string>

namespace ozrun {

struct ElfVerdict {
  int exit_status = 0;  // 0 when the program may run; else 126 or 127
  std::string reason;   // why not, for the message
};

ElfVerdict check_program(const std::string& path);

// The same check of a file already open (the verdict's status is 126 for
// anything that is not such an executable).
ElfVerdict check_open_program(int fd);

}  // namespace ozrun
