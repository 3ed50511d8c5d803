// mkdir, unlink, rmdir, mkfifo, chdir, getcwd and writefile. The services
// that act on a last component open its directory through the resolver and
// then work relative to it, so nothing they touch lies outside the root;
// writefile finds its file through OutputFile, as the streams do.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "memory/program_data.h"
#include "services/services.h"

namespace ozrun {
namespace {

constexpr mode_t NEW_DIRECTORY_MODE = 0777;  // less the umask
constexpr mode_t NEW_FIFO_MODE = 0666;

bool is_dot_name(const std::string& name) { return name == "." || name == ".."; }
bool only_slashes(const std::string& path) {
  return path.find_first_not_of('/') == std::string::npos;
}

// A ParentDir for one service call, and the error that opening it gave.
struct OpenParent {
  ParentDir dir;
  int error = 0;
  OpenParent(PathResolver& paths, const std::string& path) { error = paths.open_parent(path, dir); }
};

int32_t host_result(int r) { return r == 0 ? 0 : -errno; }

}  // namespace

int32_t Services::make_directory(const std::string& path) {
  OpenParent parent(*paths_, path);
  if (parent.error) return parent.error;
  if (is_dot_name(parent.dir.name)) return -EEXIST;
  return host_result(mkdirat(parent.dir.fd.get(), parent.dir.name.c_str(), NEW_DIRECTORY_MODE));
}

int32_t Services::unlink(const std::string& path) {
  OpenParent parent(*paths_, path);
  if (parent.error) return parent.error;
  if (is_dot_name(parent.dir.name)) return -EISDIR;
  if (parent.dir.trailing_slash) {
    // "name/" names a directory, which unlink never removes.
    struct stat st;
    if (fstatat(parent.dir.fd.get(), parent.dir.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
      return -errno;
    return S_ISDIR(st.st_mode) ? -EISDIR : -ENOTDIR;
  }
  return host_result(unlinkat(parent.dir.fd.get(), parent.dir.name.c_str(), 0));
}

int32_t Services::remove_directory(const std::string& path) {
  if (!path.empty() && only_slashes(path)) return -EBUSY;
  OpenParent parent(*paths_, path);
  if (parent.error) return parent.error;
  if (parent.dir.name == ".") return -EINVAL;
  if (parent.dir.name == "..") return -ENOTEMPTY;
  return host_result(unlinkat(parent.dir.fd.get(), parent.dir.name.c_str(), AT_REMOVEDIR));
}

int32_t Services::make_fifo(const std::string& path) {
  OpenParent parent(*paths_, path);
  if (parent.error) return parent.error;
  if (is_dot_name(parent.dir.name)) return -EEXIST;
  if (parent.dir.trailing_slash) return -ENOENT;
  return host_result(mkfifoat(parent.dir.fd.get(), parent.dir.name.c_str(), NEW_FIFO_MODE));
}

int32_t Services::change_directory(const std::string& path) { return paths_->change_dir(path); }

// The result is the length of the text placed, counting its NUL.
int32_t Services::current_directory(uint32_t buf, uint32_t size) {
  std::string cwd;
  if (int r = paths_->current_dir(cwd)) return r;
  size_t needed = cwd.size() + 1;
  if (size < needed) return -ERANGE;
  // Checked first: a copy that fails part-way would leave part of the text.
  if (!memory_.writable(buf, needed) || !memory_.write(buf, cwd.c_str(), needed)) return -EFAULT;
  return static_cast<int32_t>(needed);
}

int32_t Services::writefile(const std::string& path, uint32_t data, uint32_t len) {
  // The data must all be there before the file is touched.
  if (len > MAX_TRANSFER) return -EINVAL;  // never shortened: the file gets exactly len bytes
  if (!memory_.readable(data, len)) return -EFAULT;
  OutputFile file;
  if (int r = file.begin(*paths_, path, *fds_)) return r;
  int32_t moved = send_program_bytes(memory_, trace_, data, len, UINT32_MAX,
                                     [&file](const char* bytes, size_t n) -> ssize_t {
                                       size_t done = 0;
                                       while (done < n) {
                                         ssize_t w = file.write(bytes + done, n - done);
                                         if (w <= 0) return w < 0 ? w : -EIO;
                                         done += static_cast<size_t>(w);
                                       }
                                       return static_cast<ssize_t>(done);
                                     });
  if (moved < 0) return moved;
  if (static_cast<uint32_t>(moved) != len) return -EIO;  // file is discarded with `file`
  return file.finish();
}

}  // namespace ozrun
