// What the toolchain's ELF tools (ozmos-finish-elf, ozmos-list-constructors)
// share: the whole file as bytes, and fixed-size records read from them with
// every offset checked against the file's end.
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace ozmos_elf {

// Why a tool gives up on a file; it prints "TOOL: FILE: why".
struct Failure {
  std::string why;
};

inline std::vector<char> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Failure{"cannot open"};
  return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

// The record of type T at `off`; `past_end` is the failure when the file
// ends before it.
template <typename T>
T read_at(const std::vector<char>& bytes, uint64_t off, const char* past_end) {
  if (off + sizeof(T) > bytes.size()) throw Failure{past_end};
  T v;
  std::memcpy(&v, bytes.data() + off, sizeof v);
  return v;
}

}  // namespace ozmos_elf
