/*
 * Maps a program's small descriptor numbers to host descriptors, with the index into slots_ as the
 * program's number and -1 marking a free slot. Calls that open or duplicate get a host descriptor
 * first and then store it in a slot, which owns it from then on. Closing, overwriting and
 * destruction go through release(), which also drops the slot's non-blocking twin. Failures come
 * back as negative errno values.
 */
#include "files/descriptor_table.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace ozrun {
namespace {

// ozrun's standard descriptors stay open for its own messages.
bool is_ozrun_standard(int host_fd) { return host_fd >= 0 && host_fd <= 2; }

// The floor of 3 keeps a copy out of 0 to 2, which release() would take for ozrun's own and leave
// open.
int host_duplicate(int host_fd) {
  int copy = fcntl(host_fd, F_DUPFD_CLOEXEC, 3);
  return copy < 0 ? -errno : copy;
}

}  // namespace

DescriptorTable::DescriptorTable() : slots_{0, 1, 2} {}

DescriptorTable::~DescriptorTable() {
  for (uint32_t fd = 0; fd < slots_.size(); ++fd) release(fd);
}

// Needs fd below slots_.size(), which callers check or arrange first. nonblocking_ may be shorter
// than slots_, as it grows only in set_nonblock(), hence its own bounds test.
void DescriptorTable::release(uint32_t fd) {
  int h = slots_[fd];
  slots_[fd] = -1;
  if (h >= 0 && !is_ozrun_standard(h)) ::close(h);
  if (fd < nonblocking_.size() && nonblocking_[fd] >= 0) ::close(nonblocking_[fd]);
  if (fd < nonblocking_.size()) nonblocking_[fd] = -1;
}

int DescriptorTable::reopen(uint32_t fd, int host_flags, mode_t mode) const {
  int h = host(fd);
  if (h < 0) return -ENOENT;
  std::string self = "/proc/self/fd/" + std::to_string(h);
  int reopened = ::open(self.c_str(), host_flags | O_CLOEXEC, mode);
  return reopened < 0 ? -errno : reopened;
}

int DescriptorTable::set_nonblock(uint32_t fd, bool on) {
  int h = host(fd);
  if (h < 0) return -EBADF;
  // The old twin goes in both cases; for `on` false that alone sends io_host() back to the shared
  // descriptor.
  if (fd < nonblocking_.size() && nonblocking_[fd] >= 0) {
    ::close(nonblocking_[fd]);
    nonblocking_[fd] = -1;
  }
  if (!on) return 0;
  struct stat st;
  if (fstat(h, &st) != 0) return -errno;
  if (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode) || S_ISBLK(st.st_mode)) return 0;
  // The twin keeps the access mode, so a pipe's read end is reopened as a read end.
  int access = fcntl(h, F_GETFL);
  if (access < 0) return -errno;
  // Opening the pipe, FIFO or terminal again makes a new open file
  // description, whose O_NONBLOCK is this descriptor's alone.
  std::string self = "/proc/self/fd/" + std::to_string(h);
  int own = ::open(self.c_str(), (access & O_ACCMODE) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (own < 0) return -errno;
  if (nonblocking_.size() < slots_.size()) nonblocking_.resize(slots_.size(), -1);
  nonblocking_[fd] = own;
  return 0;
}

int DescriptorTable::copy_for_child(const DescriptorTable& parent, const int32_t stdio[3],
                                    bool inherit) {
  for (uint32_t fd = 0; fd < slots_.size(); ++fd) release(fd);
  slots_.assign(3, -1);
  for (uint32_t fd = 0; fd < 3; ++fd) {
    // With stdio {5, -1, -1}, the child's 0 copies the parent's 5, and its 1 and 2 copy the
    // parent's 1 and 2.
    int h = parent.host(stdio[fd] < 0 ? fd : static_cast<uint32_t>(stdio[fd]));
    if (h < 0) {
      if (stdio[fd] >= 0) return -EBADF;
      continue;
    }
    int copy = host_duplicate(h);
    if (copy < 0) return copy;
    slots_[fd] = copy;
  }
  if (!inherit) return 0;
  for (uint32_t fd = 3; fd < parent.slots_.size(); ++fd) {
    if (parent.slots_[fd] < 0) continue;
    int copy = host_duplicate(parent.slots_[fd]);
    if (copy < 0) return copy;
    // Gaps stay free: if the parent holds 0, 1, 2 and 5, the table grows to six slots with 3 and 4
    // at -1.
    if (fd >= slots_.size()) slots_.resize(fd + 1, -1);
    slots_[fd] = copy;
  }
  return 0;
}

int DescriptorTable::add(int host_fd) {
  for (uint32_t fd = 0; fd < slots_.size(); ++fd) {
    if (slots_[fd] < 0) {
      slots_[fd] = host_fd;
      return static_cast<int>(fd);
    }
  }
  if (slots_.size() >= LIMIT) {
    if (!is_ozrun_standard(host_fd)) ::close(host_fd);
    return -EMFILE;
  }
  slots_.push_back(host_fd);
  return static_cast<int>(slots_.size() - 1);
}

int DescriptorTable::close(uint32_t fd) {
  if (host(fd) < 0) return -EBADF;
  release(fd);
  return 0;
}

int DescriptorTable::dup(uint32_t fd) {
  int h = host(fd);
  if (h < 0) return -EBADF;
  int copy = host_duplicate(h);
  return copy < 0 ? copy : add(copy);
}

int DescriptorTable::dup2(uint32_t fd, uint32_t new_fd) {
  int h = host(fd);
  if (h < 0 || new_fd >= LIMIT) return -EBADF;
  if (fd == new_fd) return static_cast<int>(new_fd);
  // Duplicated before new_fd is released, so a failure here leaves new_fd open as it was.
  int copy = host_duplicate(h);
  if (copy < 0) return copy;
  if (new_fd >= slots_.size()) slots_.resize(new_fd + 1, -1);
  release(new_fd);
  slots_[new_fd] = copy;
  return static_cast<int>(new_fd);
}

}  // namespace ozrun
