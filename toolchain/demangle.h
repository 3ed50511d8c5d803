// A symbol's name as its source spells it: C++ names demangled, others as
// they are. Shared by the toolchain's ELF tools for the names they report.
#pragma once

#include <cxxabi.h>

#include <cstdlib>
#include <string>

namespace ozmos_elf {

inline std::string demangle(const std::string& name) {
  // Only "_Z" starts a mangled name; the demangler would also read a plain C
  // name such as "c" or "i" as a type.
  if (name.rfind("_Z", 0) != 0) return name;
  int status = 0;
  char* plain = abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status);
  std::string out = status == 0 && plain ? plain : name;
  std::free(plain);
  return out;
}

}  // namespace ozmos_elf
