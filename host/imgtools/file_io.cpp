#include "file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace imgtools {

namespace {

std::string system_reason() { return std::strerror(errno); }

// The directory that will hold `path`, with a trailing slash ("" for the
// working directory), so the temporary file lands on the same file system
// and rename() can replace the target atomically.
std::string directory_prefix(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

bool write_all(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

bool read_file(const std::string& path, std::vector<uint8_t>& bytes, std::string& error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = system_reason();
    return false;
  }
  bytes.clear();
  uint8_t chunk[65536];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = system_reason();
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
  ::close(fd);
  return true;
}

bool write_file_atomic(const std::string& path, const std::vector<uint8_t>& bytes,
                       std::string& error) {
  if (path.empty() || path.back() == '/') {
    error = "not a file name";
    return false;
  }
  const std::string prefix = directory_prefix(path);
  std::string temp = prefix + "." + path.substr(prefix.size()) + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) {
    error = system_reason();
    return false;
  }
  // mkstemp makes the file private (0600); the result should get the usual
  // permissions of a new file instead.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  bool ok = ::fchmod(fd, 0666 & ~mask) == 0 && write_all(fd, bytes.data(), bytes.size());
  if (!ok) error = system_reason();
  if (::close(fd) != 0 && ok) {
    ok = false;
    error = system_reason();
  }
  if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
    ok = false;
    error = system_reason();
  }
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

}  // namespace imgtools
