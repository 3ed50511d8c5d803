#include "files/atomic_file.h"

#include <fcntl.h>
#include <linux/falloc.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <utility>

#include "files/path_resolver.h"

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
// a write clears set-user-ID, and set-group-ID when the group may execute
// (the host also clears the latter for a group ozrun is not in, which the
// fchmod of a file in such a group does too).
int keep_attributes(int fd, const struct stat& old) {
  bool root = geteuid() == 0;
  // fchown first: a change of owner or group clears the set-ID bits again.
  if (root && fchown(fd, old.st_uid, old.st_gid) != 0) return -errno;
  // Without root the group stays where ozrun may give it (one of its own).
  if (!root && fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0 && errno != EPERM) return -errno;
  mode_t bits = old.st_mode & 07777;
  if (!root) bits &= ~((old.st_mode & S_IXGRP) ? S_ISUID | S_ISGID : S_ISUID);
  return fchmod(fd, bits) == 0 ? 0 : -errno;
}

// Whether a refusal to make or rename a file in the directory is one that an
// in-place rewrite does not meet.
bool directory_refuses(int error) { return error == EACCES || error == EPERM; }

// Copies the whole of `from` into `to` from offset 0: 0 or -errno.
int copy_file(int from, int to, off_t size) {
  off_t in = 0, out = 0;
  while (in < size) {
    ssize_t n = copy_file_range(from, &in, to, &out, static_cast<size_t>(size - in), 0);
    if (n > 0) continue;
    if (n == 0) return -EIO;  // the source ended early
    if (errno == EINTR) continue;
    if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return -errno;
    // No copy in the kernel between these two: by hand.
    char buffer[65536];
    ssize_t got = pread(from, buffer, sizeof buffer, in);
    if (got <= 0) return got < 0 ? -errno : -EIO;
    for (ssize_t done = 0; done < got;) {
      ssize_t put = pwrite(to, buffer + done, static_cast<size_t>(got - done), out);
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) return put < 0 ? -errno : -EIO;
      done += put;
      out += put;
    }
    in += got;
  }
  return 0;
}

}  // namespace

int AtomicFile::begin(UniqueFd dir, std::string name, const struct stat* replacing,
                      UniqueFd writable) {
  discard();
  dir_fd_ = std::move(dir);
  old_fd_ = std::move(writable);
  name_ = std::move(name);
  int result = create();
  if (result != 0 && directory_refuses(-result) && old_fd_.valid()) {
    // Only the old file may be written: collect the bytes in memory.
    fd_.reset(memfd_create("ozrun-output", MFD_CLOEXEC));
    result = fd_.valid() ? 0 : -errno;
    in_place_ = fd_.valid();
  } else if (result == 0 && replacing) {
    result = keep_attributes(fd_.get(), *replacing);
    // Only a sticky directory refuses the rename once a file could be made
    // in it; elsewhere the old file need not stay open for writing, which
    // would keep it from being executed meanwhile.
    struct stat dir;
    if (old_fd_.valid() && fstat(dir_fd_.get(), &dir) == 0 && !(dir.st_mode & S_ISVTX))
      old_fd_.reset();
  }
  if (result != 0) discard();
  return result;
}

int AtomicFile::create() {
  fd_.reset(openat(dir_fd_.get(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, NEW_FILE_MODE));
  if (fd_.valid()) return 0;
  int e = errno;
  // The file system cannot make unnamed files: use a hidden named one.
  if (e == EOPNOTSUPP || e == EISDIR || e == EINVAL) {
    for (int attempt = 0; attempt < NAME_TRIES; ++attempt) {
      std::string candidate = temp_name();
      fd_.reset(openat(dir_fd_.get(), candidate.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC,
                       NEW_FILE_MODE));
      if (fd_.valid()) {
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
  if (!fd_.valid()) return -EBADF;
  ssize_t n;
  do n = ::write(fd_.get(), data, len);
  while (n < 0 && errno == EINTR);
  return n < 0 ? -errno : n;
}

int AtomicFile::make_temporary_name(std::string& out) {
  if (!named_temp_.empty()) {
    out = named_temp_;
    return 0;
  }
  char self[64];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd_.get());
  for (int attempt = 0; attempt < NAME_TRIES; ++attempt) {
    std::string candidate = temp_name();
    // Linking an unnamed file through /proc needs no privilege; AT_EMPTY_PATH
    // is the way when /proc is missing.
    if (linkat(AT_FDCWD, self, dir_fd_.get(), candidate.c_str(), AT_SYMLINK_FOLLOW) == 0 ||
        (errno == ENOENT &&
         linkat(fd_.get(), "", dir_fd_.get(), candidate.c_str(), AT_EMPTY_PATH) == 0)) {
      out = candidate;
      return 0;
    }
    if (errno != EEXIST) return -errno;
  }
  return -EEXIST;
}

int AtomicFile::publish() {
  if (!fd_.valid()) return -EBADF;
  int result = in_place_ ? copy_into_old_file() : rename_into_place();
  discard();
  return result;
}

int AtomicFile::rename_into_place() {
  std::string temporary;
  if (int r = make_temporary_name(temporary)) return r;
  if (renameat(dir_fd_.get(), temporary.c_str(), dir_fd_.get(), name_.c_str()) == 0) {
    named_temp_.clear();  // it is the destination now
    return 0;
  }
  int e = errno;
  unlinkat(dir_fd_.get(), temporary.c_str(), 0);
  named_temp_.clear();
  // A sticky directory keeps another user's file from being renamed over.
  return directory_refuses(e) && old_fd_.valid() ? copy_into_old_file() : -e;
}

// The space is reserved before the first byte is copied, so that a full
// disk refuses the copy while the old file is still whole.
int AtomicFile::copy_into_old_file() {
  struct stat st;
  if (fstat(fd_.get(), &st) != 0) return -errno;
  if (st.st_size > 0 && fallocate(old_fd_.get(), FALLOC_FL_KEEP_SIZE, 0, st.st_size) != 0 &&
      errno != EOPNOTSUPP && errno != ENOSYS)
    return -errno;
  if (int r = copy_file(fd_.get(), old_fd_.get(), st.st_size)) return r;
  return ftruncate(old_fd_.get(), st.st_size) == 0 ? 0 : -errno;
}

void AtomicFile::discard() {
  fd_.reset();
  old_fd_.reset();
  in_place_ = false;
  if (!named_temp_.empty() && dir_fd_.valid()) unlinkat(dir_fd_.get(), named_temp_.c_str(), 0);
  named_temp_.clear();
  dir_fd_.reset();
}

}  // namespace ozrun
