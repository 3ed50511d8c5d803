/*
 * Maps the program's descriptor numbers to host descriptors through slots_, where the index is the
 * program's number and -1 marks a free slot. add fills slots, release empties them, and the other
 * methods build on these two. Failures come back as negative errno values.
 */
#include "descriptor_table.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace ozrun {
namespace {

// ozrun's standard descriptors stay open for its own messages.
bool is_ozrun_standard(int host_fd) { return host_fd >= 0 && host_fd <= 2; }

int host_duplicate(int host_fd) {
  // The minimum of 3 keeps copies off 0..2, which release would never close.
  int copy = fcntl(host_fd, F_DUPFD_CLOEXEC, 3);
  return copy < 0 ? -errno : copy;
}

}  // namespace

DescriptorTable::DescriptorTable() : slots_{0, 1, 2} {}

DescriptorTable::~DescriptorTable() {
  for (uint32_t fd = 0; fd < slots_.size(); ++fd) release(fd);
}

void DescriptorTable::release(uint32_t fd) {
  int h = slots_[fd];
  slots_[fd] = -1;
  if (h >= 0 && !is_ozrun_standard(h)) ::close(h);
}

int DescriptorTable::add(int host_fd) {
  for (uint32_t fd = 0; fd < slots_.size(); ++fd) {
    if (slots_[fd] < 0) {
      slots_[fd] = host_fd;
      return static_cast<int>(fd);
    }
  }
  if (slots_.size() >= kLimit) {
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
  if (h < 0 || new_fd >= kLimit) return -EBADF;
  if (fd == new_fd) return static_cast<int>(new_fd);
  int copy = host_duplicate(h);
  // Duplicating before releasing means a failure here leaves new_fd open as it was.
  if (copy < 0) return copy;
  // Growing from 3 slots for new_fd 5 gives 6, with 3 and 4 left free.
  if (new_fd >= slots_.size()) slots_.resize(new_fd + 1, -1);
  release(new_fd);
  slots_[new_fd] = copy;
  return static_cast<int>(new_fd);
}

}  // namespace ozrun
