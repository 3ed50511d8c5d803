#include "files/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace ozrun {
namespace {

// The flags of a native open for writefile or a stream: write, create,
// truncate.
constexpr int NATIVE_FLAGS = O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY | O_CLOEXEC;

int take_descriptor(int fd, UniqueFd& out) {
  if (fd < 0) return -errno;
  out.reset(fd);
  return 0;
}

}  // namespace

int OutputFile::begin(PathResolver& paths, const std::string& path, const DescriptorTable& fds) {
  discard();
  ParentDir target;
  if (int r = paths.open_final_parent(path, target)) return r;
  if (target.trailing_slash || target.name == "." || target.name == "..") return -EISDIR;
  if (target.in_proc) return open_in_proc(target, fds);
  struct stat st;
  bool exists = fstatat(target.fd.get(), target.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  if (!exists && errno != ENOENT) return -errno;
  if (exists && S_ISDIR(st.st_mode)) return -EISDIR;
  if (exists && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
    int r = open_direct(target.fd.get(), target.name, st);
    if (r <= 0) return r;
    // A regular file took the node's place meanwhile: replace it after all.
  }
  if (exists && S_ISREG(st.st_mode)) return begin_replacing(target, st);
  // A link still standing here was swapped in after it was followed; the
  // rename replaces it, inside the directory already resolved.
  return replacement_.begin(std::move(target.fd), target.name, nullptr, UniqueFd());
}

// The file is opened for writing first, as the native open would open it
// (O_CREAT included, which the host refuses for some files in sticky
// directories), but without truncating: a refusal leaves it untouched.
// O_NONBLOCK keeps a FIFO swapped in meanwhile from holding the call.
int OutputFile::begin_replacing(ParentDir& target, struct stat& st) {
  UniqueFd writable(openat(target.fd.get(), target.name.c_str(),
                           O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                           NEW_FILE_MODE));
  if (!writable.valid() || fstat(writable.get(), &st) != 0) return -errno;
  if (!S_ISREG(st.st_mode)) {  // a device or FIFO took the file's place
    fcntl(writable.get(), F_SETFL, fcntl(writable.get(), F_GETFL) & ~O_NONBLOCK);
    direct_fd_ = std::move(writable);
    return 0;
  }
  return replacement_.begin(std::move(target.fd), target.name, &st, std::move(writable));
}

// Opens a device, FIFO or socket for writing: 0 or -errno, or 1 when a
// regular file stands at the name by the time it is opened (st then
// describes it). O_TRUNC is left out: the host ignores it for every kind
// of node opened here, and without it a file swapped in meanwhile keeps
// its bytes. Without SA_RESTART on ozrun's signal handlers, a FIFO's wait
// for a reader ends with EINTR when a signal is forwarded.
int OutputFile::open_direct(int dir_fd, const std::string& name, struct stat& st) {
  UniqueFd fd(openat(dir_fd, name.c_str(), O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
  if (!fd.valid() || fstat(fd.get(), &st) != 0) return -errno;
  if (S_ISREG(st.st_mode)) return 1;
  direct_fd_ = std::move(fd);
  return 0;
}

// The program's descriptor N is opened again (its host descriptor, through
// ozrun's own /proc/self/fd); any other /proc link is opened as it stands. Either way the host
// opens what the link stands for, with the native open's flags: a regular file there is truncated
// and written in place, as natively.
int OutputFile::open_in_proc(const ParentDir& target, const DescriptorTable& fds) {
  uint32_t program_fd;
  if (!PathResolver::names_descriptor(target, program_fd))
    return take_descriptor(
        openat(target.fd.get(), target.name.c_str(), NATIVE_FLAGS, NEW_FILE_MODE), direct_fd_);
  int fd = fds.reopen(program_fd, NATIVE_FLAGS, NEW_FILE_MODE);
  if (fd < 0) return fd;
  direct_fd_.reset(fd);
  return 0;
}

ssize_t OutputFile::write(const void* data, size_t len) {
  if (!direct_fd_.valid()) return replacement_.write(data, len);
  // No retry on EINTR: that means a signal is on its way to the program,
  // and a FIFO with no room would block again.
  ssize_t n = ::write(direct_fd_.get(), data, len);
  return n < 0 ? -errno : n;
}

int OutputFile::finish() {
  if (!direct_fd_.valid()) return replacement_.publish();
  // Closed here, not by the owner: a device's close may report an error.
  return close(direct_fd_.release()) == 0 ? 0 : -errno;
}

void OutputFile::discard() {
  replacement_.discard();
  direct_fd_.reset();
}

}  // namespace ozrun
