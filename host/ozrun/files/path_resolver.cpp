/*
 * Turns the program's paths into host descriptors, or into an open parent directory and a last
 * name. open() is the base: open_parent(), open_final_parent() and change_dir() go through it, and
 * it picks between the host's resolution and the root's. With a root, the working directory is
 * text that change_dir() sets and inside_root() puts before relative paths; without one it is a
 * descriptor. Failures travel as negative errno values, at times inside a UniqueFd.
 */
#include "files/path_resolver.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

namespace ozrun {
namespace {

// Returns the new descriptor or -errno. The mode is zeroed without O_CREAT because openat2, unlike
// openat, refuses a mode it has no use for with EINVAL.
int call_openat2(int dirfd, const char* path, int flags, mode_t mode, uint64_t resolve) {
  open_how how{};
  how.flags = static_cast<uint64_t>(flags | O_CLOEXEC);
  how.mode = (flags & O_CREAT) ? mode : 0;
  how.resolve = resolve;
  for (int attempt = 0;; ++attempt) {
    long fd = syscall(SYS_openat2, dirfd, path, &how, sizeof how);
    if (fd >= 0) return static_cast<int>(fd);
    // RESOLVE_IN_ROOT answers EAGAIN when a concurrent rename might have let
    // ".." escape; trying again is the documented remedy. Bounded, so that
    // renames without pause cannot hold the call for ever.
    if (errno == EAGAIN && attempt < 16) continue;
    // Plain openat cannot keep a path inside a root, so it stands in only when no resolve flag was
    // asked for; otherwise ENOSYS goes back to the caller.
    if (errno == ENOSYS && resolve == 0) {
      int plain = openat(dirfd, path, flags | O_CLOEXEC, mode);
      return plain >= 0 ? plain : -errno;
    }
    return -errno;
  }
}

// "/a/./b/../c" -> "/a/c", never above "/". Used only when the kernel cannot
// name a directory for us.
std::string normalize(const std::string& path) {
  std::vector<std::string> parts;
  size_t i = 0;
  while (i < path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    std::string part = path.substr(i, j - i);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    i = j + 1;
  }
  std::string out;
  for (const std::string& p : parts) out += "/" + p;
  return out.empty() ? "/" : out;
}

// Reads the kernel's own link for the descriptor. readlink adds no terminating NUL, so the length
// comes from n, and a completely filled buffer counts as cut short. Failure gives an empty string.
std::string host_name_of(int fd) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char target[PATH_MAX];
  ssize_t n = readlink(link, target, sizeof target);
  return n > 0 && static_cast<size_t>(n) < sizeof target
             ? std::string(target, static_cast<size_t>(n))
             : std::string();
}

bool on_proc(int fd) {
  struct statfs fs;
  return fstatfs(fd, &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
}

bool parse_number(std::string_view text, uint32_t& value) {
  // At most nine digits keeps the value at 999999999 or less, so it fits uint32_t and stoul cannot
  // throw.
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != text.npos)
    return false;
  value = static_cast<uint32_t>(std::stoul(std::string(text)));
  return true;
}

// Whether a directory on /proc is the descriptor directory of ozrun itself
// or of one of its threads: /proc/PID/fd, /proc/PID/task/TID/fd, or
// /proc/TID/fd, as the kernel names it.
bool is_own_descriptor_dir(int fd) {
  std::string name = host_name_of(fd);
  std::string_view rest = name;
  if (!rest.starts_with("/proc/") || !rest.ends_with("/fd")) return false;
  // Drops the 6 characters of "/proc/" and the 3 of "/fd": "/proc/123/fd" has 12 characters, which
  // leaves the 3 of "123".
  rest = rest.substr(6, rest.size() - 9);  // "PID" or "PID/task/TID"
  size_t slash = rest.find('/');
  uint32_t pid;
  if (!parse_number(rest.substr(0, slash), pid)) return false;
  if (slash != std::string_view::npos && !rest.substr(slash).starts_with("/task/")) return false;
  if (static_cast<pid_t>(pid) == getpid()) return true;
  // A thread's own number names it too.
  struct stat st;
  // Reached when the number is not the process's own. Only the short form can then still match, as
  // /proc/self/task lists a directory for each thread of this process.
  return slash == std::string_view::npos &&
         stat(("/proc/self/task/" + std::to_string(pid)).c_str(), &st) == 0;
}

}  // namespace

// Duplicates start at 3, so a copy cannot land on standard input, output or error. Without a chdir
// in the source, cwd_fd_ keeps its default AT_FDCWD; a failed duplication leaves -1 instead, which
// is how complete() tells the two apart.
PathResolver::PathResolver(const PathResolver& other)
    : confined_(other.confined_), root_host_path_(other.root_host_path_), cwd_(other.cwd_) {
  if (other.root_fd_.valid()) root_fd_.reset(fcntl(other.root_fd_.get(), F_DUPFD_CLOEXEC, 3));
  if (other.cwd_fd_.valid()) cwd_fd_.reset(fcntl(other.cwd_fd_.get(), F_DUPFD_CLOEXEC, 3));
}

bool PathResolver::init(const std::optional<std::string>& root, std::string& error) {
  if (!root) return true;
  root_fd_.reset(::open(root->c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!root_fd_.valid()) {
    error = "--root " + *root + ": " + std::strerror(errno);
    return false;
  }
  // Opening "/" inside the root tries out openat2 once at the start. The resolve flag rules out
  // the openat fallback, so a kernel without the call shows up here and not at the program's first
  // open. confined_ is set only after this succeeds.
  UniqueFd probe(call_openat2(root_fd_.get(), "/", O_PATH | O_DIRECTORY, 0, RESOLVE_IN_ROOT));
  if (!probe.valid()) {
    error =
        "--root " + *root + ": " +
        (probe.get() == -ENOSYS ? std::string("this Linux lacks openat2 (5.6 or later is needed)")
                                : std::strerror(-probe.get()));
    return false;
  }
  confined_ = true;
  root_host_path_ = host_name_of(root_fd_.get());
  cwd_ = "/";
  return true;
}

// The path must not be empty. A working directory of "/" is a case of its own so that "b" gives
// "/b" and not "//b"; from "/a" it gives "/a/b".
std::string PathResolver::inside_root(const std::string& path) const {
  if (path[0] == '/') return path;
  return cwd_ == "/" ? "/" + path : cwd_ + "/" + path;
}

int PathResolver::open(const std::string& path, int flags, mode_t mode) {
  if (path.empty()) return -ENOENT;
  if (!confined_) return call_openat2(cwd_fd_.get(), path.c_str(), flags, mode, 0);
  std::string full = inside_root(path);
  // PATH_MAX counts the terminating NUL, hence >=. The working directory is part of the length, so
  // a short relative path can fail here too.
  if (full.size() >= PATH_MAX) return -ENAMETOOLONG;
  return call_openat2(root_fd_.get(), full.c_str(), flags, mode, RESOLVE_IN_ROOT);
}

int PathResolver::open_parent(const std::string& path, ParentDir& out) {
  std::string parent;
  if (int r = split_last(path, parent, out)) return r;
  int fd = open(parent, O_PATH | O_DIRECTORY, 0);
  if (fd < 0) return fd;
  out.fd.reset(fd);
  return 0;
}

int PathResolver::open_final_parent(const std::string& path, ParentDir& out) {
  std::string current = path;
  // Each round splits the path, opens the parent and reads the last component as a link. If "d/l"
  // points to "../f", the next round works on "d/../f", with parent "d/.." and name "f". An
  // absolute target still starts at the root when there is one, since open() resolves the parent.
  for (int links = 0;; ++links) {
    std::string parent;
    if (int r = split_last(current, parent, out)) return r;
    int fd = open(parent, O_PATH | O_DIRECTORY, 0);
    if (fd < 0) return fd;
    out.fd.reset(fd);
    if (out.trailing_slash || out.name == "." || out.name == "..") return 0;
    out.in_proc = !confined_ && on_proc(fd);
    if (out.in_proc) return 0;
    char target[PATH_MAX];
    ssize_t n = readlinkat(fd, out.name.c_str(), target, sizeof target);
    // Not a link, or nothing there: this is the file. Any other failure is
    // left to the service's own use of the name to report.
    if (n < 0) return 0;
    out.fd.reset();
    // A full buffer may hold only part of the target, and following a cut path could reach a
    // different file.
    if (static_cast<size_t>(n) >= sizeof target) return -ENAMETOOLONG;
    // Checked after a link is found, so 40 links are followed and the 41st fails.
    if (links == MAX_SYMLINKS) return -ELOOP;
    std::string link(target, static_cast<size_t>(n));
    // The host walks "dir/target" exactly as it would walk the link's
    // target from dir, symbolic links in dir included.
    current = link[0] == '/' ? link : parent + "/" + link;
    if (current.size() >= PATH_MAX) return -ENAMETOOLONG;
  }
}

// For /dev/stdout linked to /proc/self/fd/1, the parent is on /proc, the name "1" gives fd = 1,
// and the directory is then checked to be our own. fd may be overwritten even when the answer is
// false.
bool PathResolver::names_descriptor(const ParentDir& dir, uint32_t& fd) {
  return dir.in_proc && parse_number(dir.name, fd) && is_own_descriptor_dir(dir.fd.get());
}

bool PathResolver::names_descriptor(const std::string& path, uint32_t& fd) {
  if (confined_) return false;
  ParentDir dir;
  return open_final_parent(path, dir) == 0 && names_descriptor(dir, fd);
}

int PathResolver::split_last(const std::string& path, std::string& parent, ParentDir& out) const {
  if (path.empty()) return -ENOENT;
  size_t end = path.find_last_not_of('/');
  // A path of slashes alone gives npos for end, which also counts as a trailing slash.
  out.trailing_slash = end != path.size() - 1;
  if (end == std::string::npos) {  // only slashes: the top directory itself
    parent = "/";
    out.name = ".";
  } else {
    // For "a/b//", end is 2 and slash is 1: the name is "b" and the parent "a". "x" has the parent
    // "." and "/x" the parent "/".
    size_t slash = path.rfind('/', end);
    size_t start = slash == std::string::npos ? 0 : slash + 1;
    out.name = path.substr(start, end + 1 - start);
    parent = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  }
  return 0;
}

std::string PathResolver::root_relative(int fd, const std::string& fallback) const {
  std::string host = host_name_of(fd);
  if (host.empty() || root_host_path_.empty()) return normalize(fallback);
  if (host == root_host_path_) return "/";
  // With the host's own "/" as root there is no prefix to cut; removing one character would lose
  // the leading slash.
  if (root_host_path_ == "/") return host;
  // With the root "/srv/r", "/srv/r/a" becomes "/a". The test for '/' after the prefix keeps
  // "/srv/rx" from passing as a path inside it.
  if (host.size() > root_host_path_.size() &&
      host.compare(0, root_host_path_.size(), root_host_path_) == 0 &&
      host[root_host_path_.size()] == '/')
    return host.substr(root_host_path_.size());
  return normalize(fallback);
}

int PathResolver::change_dir(const std::string& path) {
  UniqueFd dir(open(path, O_PATH | O_DIRECTORY, 0));
  if (!dir.valid()) return dir.get();
  // An O_PATH open asks for no permission on the directory itself, so the search right that a
  // chdir needs is tested separately.
  if (faccessat(dir.get(), "", X_OK, AT_EMPTY_PATH) != 0) return -errno;
  if (confined_)
    cwd_ = root_relative(dir.get(), inside_root(path));
  else
    cwd_fd_ = std::move(dir);  // a descriptor: ozrun's own directory belongs to every process
  return 0;
}

int PathResolver::current_dir(std::string& out) const {
  if (confined_) {
    out = cwd_;
    return 0;
  }
  // Before the first chdir this holds AT_FDCWD, which is no real descriptor, and the answer comes
  // from getcwd below.
  if (cwd_fd_.valid()) {
    out = host_name_of(cwd_fd_.get());
    return out.empty() ? -ENOENT : 0;
  }
  char buffer[PATH_MAX];
  if (!getcwd(buffer, sizeof buffer)) return -errno;
  out = buffer;
  return 0;
}

}  // namespace ozrun
