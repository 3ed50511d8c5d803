// write, read, open, lseek, pipe and getkey (close, dup and dup2 are the
// descriptor table's own).
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "memory/program_data.h"
#include "services/services.h"

namespace ozrun {

// Reads and writes go through io_host(): for a non-blocking descriptor, a
// host descriptor with O_NONBLOCK, whose EAGAIN comes back as -11.
int32_t Services::write(uint32_t fd, uint32_t buf, uint32_t len, uint32_t limit) {
  int host = fds_->io_host(fd);
  if (host < 0) return -EBADF;
  return send_program_bytes(memory_, trace_, buf, len, limit,
                            [host](const char* bytes, size_t n) -> ssize_t {
                              ssize_t w = ::write(host, bytes, n);
                              return w < 0 ? -errno : w;
                            });
}

int32_t Services::read(uint32_t fd, uint32_t buf, uint32_t len, uint32_t limit) {
  int host = fds_->io_host(fd);
  if (host < 0) return -EBADF;
  if (!fits_address_space(buf, len)) return -EFAULT;
  uint32_t wanted = std::min(len, MAX_TRANSFER);
  if (wanted == 0) return 0;
  // Checked before reading, so that input is never taken and then lost.
  if (!memory_.writable(buf, wanted)) return -EFAULT;
  size_t n = std::min<size_t>({wanted, limit, ProgramMemory::CHUNK});
  if (n == 0) return 0;
  char* chunk = memory_.chunk();
  ssize_t got = ::read(host, chunk, n);
  if (got < 0) return -errno;
  if (!memory_.write(buf, chunk, static_cast<size_t>(got))) return -EFAULT;
  trace_.data(chunk, static_cast<size_t>(got));
  return static_cast<int32_t>(got);
}

int32_t Services::open(const std::string& path, uint32_t flags) {
  if (flags & ~(OZMOS_O_WRONLY | OZMOS_O_CREAT | OZMOS_O_TRUNC)) return -EINVAL;
  int host_flags = (flags & OZMOS_O_WRONLY ? O_WRONLY : O_RDONLY) | O_NOCTTY;
  if (flags & OZMOS_O_CREAT) host_flags |= O_CREAT;
  if (flags & OZMOS_O_TRUNC) host_flags |= O_TRUNC;
  int host = open_program_descriptor(path, host_flags);
  if (host == NOT_A_DESCRIPTOR) host = paths_->open(path, host_flags, NEW_FILE_MODE);
  return host < 0 ? host : fds_->add(host);
}

// /dev/stdout, /dev/fd/N, /proc/self/fd/N (through any links) stand for the
// program's own descriptor N, not ozrun's. A new host descriptor, -errno, or
// NOT_A_DESCRIPTOR when the path is no such link.
int Services::open_program_descriptor(const std::string& path, int host_flags) {
  uint32_t fd;
  if (!paths_->names_descriptor(path, fd)) return NOT_A_DESCRIPTOR;
  return fds_->reopen(fd, host_flags, NEW_FILE_MODE);
}

int32_t Services::lseek(uint32_t fd, uint32_t offset, uint32_t whence) {
  int host = fds_->host(fd);
  if (host < 0) return -EBADF;
  if (whence > SEEK_END) return -EINVAL;
  off_t before = ::lseek(host, 0, SEEK_CUR);
  if (before < 0) return -errno;
  off_t after = ::lseek(host, static_cast<int32_t>(offset), static_cast<int>(whence));
  if (after < 0) return -errno;
  if (after > INT32_MAX) {
    // Not expressible in the result: leave the position where it was.
    ::lseek(host, before, SEEK_SET);
    return -EOVERFLOW;
  }
  return static_cast<int32_t>(after);
}

int32_t Services::pipe(uint32_t fds_addr) {
  if (!memory_.writable(fds_addr, 2 * sizeof(int32_t))) return -EFAULT;
  int host[2];
  if (pipe2(host, O_CLOEXEC) != 0) return -errno;
  int read_end = fds_->add(host[0]);
  if (read_end < 0) {
    ::close(host[1]);
    return read_end;
  }
  int write_end = fds_->add(host[1]);
  if (write_end < 0) {
    fds_->close(static_cast<uint32_t>(read_end));
    return write_end;
  }
  int32_t ends[2] = {read_end, write_end};
  if (!memory_.write(fds_addr, ends, sizeof ends)) {
    fds_->close(static_cast<uint32_t>(read_end));
    fds_->close(static_cast<uint32_t>(write_end));
    return -EFAULT;
  }
  return 0;
}

int32_t Services::getkey() {
  int host = fds_->io_host(0);
  if (host < 0) return -EBADF;
  unsigned char byte;
  ssize_t got = ::read(host, &byte, 1);
  if (got < 0) return -errno;
  return got == 0 ? -1 : byte;
}

}  // namespace ozrun
