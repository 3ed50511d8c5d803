// A host descriptor with one owner, closed when the owner goes: on every
// return path, an error path too. Moved, never copied. A negative value
// (-1, or AT_FDCWD) owns nothing and is never closed.
#pragma once

#include <unistd.h>

namespace ozrun {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    reset(other.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }

  // Hands the descriptor to a new owner; this one then owns nothing.
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

  // Closes what this owns, then owns `fd`.
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

}  // namespace ozrun
