/*
 * Reads a process's /proc maps file whole, then splits it into lines and parses each one. A single
 * malformed line fails the call, and the lines parsed before it stay in the caller's vector.
 */
#include "memory_layout.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace ozrun {
namespace {

bool read_whole(const std::string& path, std::string& text, std::string& error) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  char buffer[4096];
  // Files under /proc report no useful size, so reading goes on until read returns 0.
  for (;;) {
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      error = "cannot read " + path + ": " + std::strerror(errno);
      close(fd);
      return false;
    }
    if (got == 0) break;
    text.append(buffer, static_cast<size_t>(got));
  }
  close(fd);
  return true;
}

// One line: "start-end perms offset dev inode [name]".
bool parse_line(const char* line, MappingLine& out) {
  char perms[5] = {};
  int name_at = 0;
  // %n is not counted in the result, so 3 means start, end and perms. name_at stays 0 if scanning
  // stopped before the name column.
  if (std::sscanf(line, "%" SCNx64 "-%" SCNx64 " %4s %*s %*s %*s %n", &out.start, &out.end, perms,
                  &name_at) != 3 ||
      name_at == 0 || out.start >= out.end)
    return false;
  out.readable = perms[0] == 'r';
  out.writable = perms[1] == 'w';
  out.name = line + name_at;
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
    // A last line without a newline runs to the end of the text; `at` then passes the size and
    // ends the loop.
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    MappingLine parsed;
    if (!parse_line(line.c_str(), parsed)) {
      error = "cannot parse " + path + ": \"" + line + "\"";
      return false;
    }
    lines.push_back(std::move(parsed));
  }
  return true;
}

}  // namespace ozrun
