#include "atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

namespace ozrun {
namespace {

std::atomic<unsigned> g_temp_counter{0};  // the processes' threads share it

// The counter makes every temporary name new to this ozrun: one is taken
// only by another file in the directory (what an earlier ozrun with the same
// pid left behind, say). The tries past taken names are bounded, so that a
// directory full of them fails the call instead of holding it.
constexpr int NAME_TRIES = 100;

std::string temp_name() {
  char name[64];
  std::snprintf(name, sizeof name, ".ozrun-%ld-%u.tmp", static_cast<long>(getpid()),
                ++g_temp_counter);
  return name;
}

// The new file's permissions as the host itself leaves them on a file
// rewritten in place: the bits stay, but without CAP_FSETID (here: not root)
// a write clears set-user-ID and set-group-ID.
int keep_attributes(int fd, const struct stat& old) {
  bool root = geteuid() == 0;
  // fchown first: a change of owner clears the set-ID bits again.
  if (root && fchown(fd, old.st_uid, old.st_gid) != 0) return -errno;
  mode_t bits = old.st_mode & (root ? 07777 : 01777);
  return fchmod(fd, bits) == 0 ? 0 : -errno;
}

}  // namespace

int AtomicFile::begin(int dir_fd, std::string name, const struct stat* replacing) {
  discard();
  dir_fd_ = dir_fd;
  name_ = std::move(name);
  int result = create();
  if (result == 0 && replacing) result = keep_attributes(fd_, *replacing);
  if (result != 0) discard();
  return result;
}

int AtomicFile::create() {
  fd_ = openat(dir_fd_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, NEW_FILE_MODE);
  if (fd_ >= 0) return 0;
  int e = errno;
  // The file system cannot make unnamed files: use a hidden named one.
  if (e == EOPNOTSUPP || e == EISDIR || e == EINVAL) {
    for (int attempt = 0; attempt < NAME_TRIES; ++attempt) {
      std::string candidate = temp_name();
      fd_ = openat(dir_fd_, candidate.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC,
                   NEW_FILE_MODE);
      if (fd_ >= 0) {
        named_temp_ = candidate;
        return 0;
      }
      if (errno != EEXIST) break;
    }
    e = errno;
  }
  return -e;
}

ssize_t AtomicFile::write(const void* data, size_t len) {
  if (fd_ < 0) return -EBADF;
  ssize_t n;
  do n = ::write(fd_, data, len);
  while (n < 0 && errno == EINTR);
  return n < 0 ? -errno : n;
}

int AtomicFile::make_temporary_name(std::string& out) {
  if (!named_temp_.empty()) {
    out = named_temp_;
    return 0;
  }
  char self[64];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd_);
  for (int attempt = 0; attempt < NAME_TRIES; ++attempt) {
    std::string candidate = temp_name();
    // Linking an unnamed file through /proc needs no privilege; AT_EMPTY_PATH
    // is the way when /proc is missing.
    if (linkat(AT_FDCWD, self, dir_fd_, candidate.c_str(), AT_SYMLINK_FOLLOW) == 0 ||
        (errno == ENOENT && linkat(fd_, "", dir_fd_, candidate.c_str(), AT_EMPTY_PATH) == 0)) {
      out = candidate;
      return 0;
    }
    if (errno != EEXIST) return -errno;
  }
  return -EEXIST;
}

int AtomicFile::publish() {
  if (fd_ < 0) return -EBADF;
  std::string temporary;
  int result = make_temporary_name(temporary);
  if (result == 0) {
    if (renameat(dir_fd_, temporary.c_str(), dir_fd_, name_.c_str()) == 0) {
      named_temp_.clear();  // it is the destination now
    } else {
      result = -errno;
      unlinkat(dir_fd_, temporary.c_str(), 0);
      named_temp_.clear();
    }
  }
  discard();
  return result;
}

void AtomicFile::discard() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (!named_temp_.empty() && dir_fd_ >= 0) unlinkat(dir_fd_, named_temp_.c_str(), 0);
  named_temp_.clear();
  if (dir_fd_ >= 0) close(dir_fd_);
  dir_fd_ = -1;
}

}  // namespace ozrun
