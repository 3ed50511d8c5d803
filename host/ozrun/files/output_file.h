// What writefile and the ozmfs streams write to: the file at a path, found
// as a native open for writing finds it, and allowed as that open would be.
//
// - A final symbolic link is followed, through a chain of them, to what the
//   last one names (inside the root, like every path); a dangling link names
//   the file to create.
// - A regular file is first opened for writing, with ozrun's own rights, so
//   that the native open's refusal (-EACCES for a file ozrun may not write,
//   -ETXTBSY, -EPERM, ...) comes back and the file stays as it was. Then it,
//   or nothing, takes the atomic route (AtomicFile): the new file is built
//   aside and put at the path only when complete.
// - A character or block device, a FIFO or a socket is opened and written
//   directly, as a native open with create and truncate would: no temporary
//   file, no rename, the bytes go out as they are accepted. Opening a FIFO
//   waits for a reader, as natively; a forwarded signal cuts that short.
// - A link of the kernel's own on /proc is opened as the kernel opens it and
//   written directly too: /dev/stdout, /dev/fd/N and /proc/self/fd/N stand
//   for the program's descriptor N (its pipe, terminal or file, truncated),
//   never for a file named by the link's text.
// - A directory gives -EISDIR.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

#include "files/atomic_file.h"
#include "files/descriptor_table.h"
#include "files/path_resolver.h"
#include "unique_fd.h"

namespace ozrun {

class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile() { discard(); }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Opens the output for `path`, which the process with descriptors `fds`
  // names: 0 or -errno.
  int begin(PathResolver& paths, const std::string& path, const DescriptorTable& fds);

  // Writes some of the bytes: the count written or -errno.
  ssize_t write(const void* data, size_t len);

  // Completes the output (publishes a replacement, closes a device or
  // FIFO): 0 or -errno. The output is closed either way.
  int finish();

  // Drops the output: a replacement never appears; bytes already written
  // to a device or FIFO stay written.
  void discard();

 private:
  int open_direct(int dir_fd, const std::string& name, struct stat& st);
  int open_in_proc(const ParentDir& target, const DescriptorTable& fds);
  int begin_replacing(ParentDir& target, struct stat& st);

  AtomicFile replacement_;
  UniqueFd direct_fd_;
};

}  // namespace ozrun
