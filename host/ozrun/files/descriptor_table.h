// A process's descriptors: each names a host descriptor that ozrun holds.
// The first program's 0, 1 and 2 start as ozrun's own standard input,
// output and error; ozrun never closes those host descriptors, whatever the
// program does with its own 0, 1 and 2. A child's descriptors are copies of
// its parent's (copy_for_child).
//
// A descriptor made non-blocking has a second host descriptor of its own, a
// new open of the same pipe, FIFO or terminal with O_NONBLOCK, so that the
// setting touches neither other descriptors nor other processes. Reads and
// writes go through io_host(). Regular files, directories and block devices
// never wait and need none.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <vector>

namespace ozrun {

class DescriptorTable {
 public:
  // Program descriptors are 0 .. LIMIT-1, as the program sees them.
  static constexpr uint32_t LIMIT = 1024;

  DescriptorTable();
  ~DescriptorTable();
  DescriptorTable(const DescriptorTable&) = delete;
  DescriptorTable& operator=(const DescriptorTable&) = delete;

  // The host descriptor behind program descriptor `fd`, or -1.
  int host(uint32_t fd) const { return fd < slots_.size() ? slots_[fd] : -1; }

  // The host descriptor that reads and writes on `fd` use, or -1.
  int io_host(uint32_t fd) const {
    return fd < nonblocking_.size() && nonblocking_[fd] >= 0 ? nonblocking_[fd] : host(fd);
  }

  // Opens what `fd` names once more, as a native open of /dev/fd/N opens it:
  // a new host descriptor (close-on-exec) with `host_flags`, or -errno
  // (-ENOENT when `fd` is not open).
  int reopen(uint32_t fd, int host_flags, mode_t mode) const;

  // Makes reads and writes on `fd` answer -EAGAIN instead of waiting, or
  // wait again: 0 or -errno.
  int set_nonblock(uint32_t fd, bool on);

  // Fills this table, which must be new, for a child of `parent`: its 0, 1
  // and 2 are copies of the parent's descriptors `stdio` (-1: the parent's
  // own of that number, when open), and with `inherit` every other open
  // descriptor of the parent too, under the same number. 0, -EBADF (a
  // descriptor `stdio` names is not open) or -errno.
  int copy_for_child(const DescriptorTable& parent, const int32_t stdio[3], bool inherit);

  // Gives `host_fd` the lowest free program descriptor; -EMFILE (and the
  // host descriptor closed) when none is free.
  int add(int host_fd);

  int close(uint32_t fd);
  int dup(uint32_t fd);
  int dup2(uint32_t fd, uint32_t new_fd);

 private:
  void release(uint32_t fd);
  std::vector<int> slots_;        // -1: free
  std::vector<int> nonblocking_;  // per slot: the O_NONBLOCK host descriptor, or -1
};

}  // namespace ozrun
