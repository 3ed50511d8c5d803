// The program's descriptors: each names a host descriptor that ozrun holds.
// Program descriptors 0, 1 and 2 start as ozrun's own standard input,
// output and error; ozrun never closes those host descriptors, whatever the
// program does with its own 0, 1 and 2.
#pragma once

#include <cstdint>
#include <vector>

namespace ozrun {

class DescriptorTable {
 public:
  // Program descriptors are 0 .. kLimit-1, as the program sees them.
  static constexpr uint32_t kLimit = 1024;

  DescriptorTable();
  ~DescriptorTable();
  DescriptorTable(const DescriptorTable&) = delete;
  DescriptorTable& operator=(const DescriptorTable&) = delete;

  // The host descriptor behind program descriptor `fd`, or -1.
  int host(uint32_t fd) const { return fd < slots_.size() ? slots_[fd] : -1; }

  // Gives `host_fd` the lowest free program descriptor; -EMFILE (and the
  // host descriptor closed) when none is free.
  int add(int host_fd);

  int close(uint32_t fd);
  int dup(uint32_t fd);
  int dup2(uint32_t fd, uint32_t new_fd);

 private:
  void release(uint32_t fd);
  std::vector<int> slots_;  // -1: free
};

}  // namespace ozrun
