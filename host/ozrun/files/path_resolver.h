// Where the program's paths lead.
//
// Each process has its own resolver: its working directory is its own, and
// a child starts with a copy of its parent's.
//
// Without a root, paths resolve as the host resolves them, from the
// process's working directory: ozrun's own until the process's first chdir,
// then a directory descriptor held here.
//
// With a root (--root DIR), every path resolves inside DIR as if DIR were
// "/": openat2 with RESOLVE_IN_ROOT, always from the root's descriptor, so
// that "..", absolute paths and symbolic links (absolute or relative) stay
// inside. The program's working directory is then kept here as a path
// inside the root, starting at "/".
#pragma once

#include <fcntl.h>
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

#include "unique_fd.h"

namespace ozrun {

// The mode of every file ozrun creates for a program (open with O_CREAT,
// writefile, the ozmfs streams), less the umask.
constexpr mode_t NEW_FILE_MODE = 0666;

// A path split for the services that act on its last component.
struct ParentDir {
  UniqueFd fd;                  // the directory holding the last component (O_PATH)
  std::string name;             // the last component: ".", "..", or a plain name
  bool trailing_slash = false;  // the path ended in '/'
  // The directory is on /proc (never under a root): its links are the
  // kernel's own (/proc/self/fd/N), opened as they stand, never read as text.
  bool in_proc = false;
};

class PathResolver {
 public:
  PathResolver() = default;
  // The same root and working directory, for a child process; see complete().
  PathResolver(const PathResolver& other);
  PathResolver& operator=(const PathResolver&) = delete;

  // False when a copy got no host descriptor for the root or the working
  // directory (every path would then fail).
  bool complete() const { return (!confined_ || root_fd_.valid()) && cwd_fd_.get() != -1; }

  // Sets the root, if any. On failure returns false with a message.
  bool init(const std::optional<std::string>& root, std::string& error);

  // A host descriptor (close-on-exec) for the path opened with `flags`, or
  // -errno. `mode` counts only when flags has O_CREAT.
  int open(const std::string& path, int flags, mode_t mode);

  // Opens the directory that holds the path's last component (out.fd):
  // 0 or -errno.
  int open_parent(const std::string& path, ParentDir& out);

  // As open_parent, but a symbolic link standing as the last component is
  // followed, as a native open follows it: out names what the last link of
  // the chain leads to, which need not exist (a dangling link names the
  // file to create). A link's target resolves from the link's directory,
  // and with a root stays inside it like every other path. More than
  // MAX_SYMLINKS links give -ELOOP.
  int open_final_parent(const std::string& path, ParentDir& out);

  static constexpr int MAX_SYMLINKS = 40;  // the host kernel's own limit

  // Whether `path` leads, through its links, to an entry of ozrun's own
  // descriptor directory (/dev/stdout, /dev/fd/N, /proc/self/fd/N, ...,
  // never under a root): then `fd` is N, which stands for the program's
  // descriptor N.
  bool names_descriptor(const std::string& path, uint32_t& fd);
  // The same for a directory found by open_final_parent.
  static bool names_descriptor(const ParentDir& dir, uint32_t& fd);

  // The program's chdir: 0 or -errno.
  int change_dir(const std::string& path);

  // The program's working directory (inside the root, if there is one):
  // 0 or -errno.
  int current_dir(std::string& out) const;

 private:
  // Splits a path into the directory that holds its last component and
  // that component (in out.name, with out.trailing_slash): 0 or -ENOENT.
  int split_last(const std::string& path, std::string& parent, ParentDir& out) const;
  std::string inside_root(const std::string& path) const;
  std::string root_relative(int fd, const std::string& fallback) const;

  bool confined_ = false;
  UniqueFd root_fd_;
  std::string root_host_path_;  // the root as the host names it, canonical
  std::string cwd_ = "/";       // with a root: the working directory inside it
  UniqueFd cwd_fd_{AT_FDCWD};   // without a root: the working directory
};

}  // namespace ozrun
