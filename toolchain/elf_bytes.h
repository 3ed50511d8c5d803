// What the toolchain's ELF tools (ozmos-finish-elf, ozmos-list-constructors)
// share: the whole file as bytes, and fixed-size records and strings read
// from them with every offset checked against the file's end.
#pragma once

#include <algorithm>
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

// The NUL-terminated string at `offset` in a string table whose bytes lie
// at [table_offset, table_offset + table_size) of the file: "" when it
// starts outside, cut at the table's (or the file's) end.
inline std::string string_at(const std::vector<char>& bytes, uint64_t table_offset,
                             uint64_t table_size, uint32_t offset) {
  const uint64_t end = std::min<uint64_t>(table_offset + table_size, bytes.size());
  std::string out;
  for (uint64_t at = table_offset + offset; at < end && bytes[at] != 0; ++at) out += bytes[at];
  return out;
}

}  // namespace ozmos_elf
