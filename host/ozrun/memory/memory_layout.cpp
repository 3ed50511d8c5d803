#include "memory/memory_layout.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "unique_fd.h"

namespace ozrun {
namespace {

bool read_whole(const std::string& path, std::string& text, std::string& error) {
  UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) {
    error = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  char buffer[4096];
  for (;;) {
    ssize_t got = read(fd.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      error = "cannot read " + path + ": " + std::strerror(errno);
      return false;
    }
    if (got == 0) break;
    text.append(buffer, static_cast<size_t>(got));
  }
  return true;
}

// A hexadecimal number at `at`, which moves past it; false if there is none
// or it does not fit 64 bits.
bool take_hex(const char*& at, const char* end, uint64_t& value) {
  const char* start = at;
  value = 0;
  for (; at < end; ++at) {
    int digit = *at >= '0' && *at <= '9'   ? *at - '0'
                : *at >= 'a' && *at <= 'f' ? *at - 'a' + 10
                                           : -1;
    if (digit < 0) break;
    if (value >> 60) return false;
    value = value << 4 | static_cast<uint64_t>(digit);
  }
  return at > start;
}

// Moves `at` past one field and the spaces after it; false if no field is
// there.
bool skip_field(const char*& at, const char* end) {
  const char* start = at;
  while (at < end && *at != ' ') ++at;
  if (at == start) return false;
  while (at < end && *at == ' ') ++at;
  return true;
}

// One line, [at, end): "start-end perms offset dev inode [name]". Parsed by
// hand: ozrun reads the list before the program's first instruction, and
// the scanf family would cost more than the list itself.
bool parse_line(const char* at, const char* end, MappingLine& out) {
  if (!take_hex(at, end, out.start) || at == end || *at++ != '-' || !take_hex(at, end, out.end) ||
      at == end || *at++ != ' ' || out.start >= out.end)
    return false;
  if (end - at < 5 || at[4] != ' ') return false;  // "rwxp "
  out.readable = at[0] == 'r';
  out.writable = at[1] == 'w';
  at += 4;
  while (at < end && *at == ' ') ++at;
  for (int field = 0; field < 3; ++field)  // offset, device, inode
    if (!skip_field(at, end)) return false;
  out.name.assign(at, end);
  return true;
}

}  // namespace

bool read_memory_layout(pid_t pid, std::vector<MappingLine>& lines, std::string& error) {
  std::string path = "/proc/" + std::to_string(pid) + "/maps";
  std::string text;
  if (!read_whole(path, text, error)) return false;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    MappingLine parsed;
    if (!parse_line(text.data() + at, text.data() + end, parsed)) {
      error = "cannot parse " + path + ": \"" + text.substr(at, end - at) + "\"";
      return false;
    }
    lines.push_back(std::move(parsed));
    at = end + 1;
  }
  return true;
}

}  // namespace ozrun
