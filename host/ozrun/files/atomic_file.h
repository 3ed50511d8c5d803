// A file built out of sight and put at its path in one step, for writefile
// and the ozmfs streams: a reader of the path sees the old file or the
// complete new one, and a file never published leaves no trace.
//
// The new file is an unnamed O_TMPFILE in the destination's directory; on
// publishing it gets a temporary name and is renamed over the destination.
// Where the file system has no O_TMPFILE, a hidden named file stands in and
// is removed on discard (and so when ozrun exits).
//
// A new file gets 0666 less the umask. One that replaces a regular file
// takes that file's permission bits as a native rewrite leaves them (without
// root, set-user-ID goes, and set-group-ID when group execution is on), its
// group where ozrun may give it, and its owner when ozrun runs as root;
// other hard links to the old file keep the old bytes.
//
// Where a native open may write the old file but its directory refuses the
// rename (a directory ozrun may not write, a sticky directory and another
// user's file), the file is rewritten in place instead, through the
// descriptor that the native open's check opened: the bytes wait in a file
// of their own until publishing and are copied in only then, so the old file
// is only touched once the new one is complete, and keeps its inode, owner,
// group and links, as natively. A reader may see that copy part-way through.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <string>

#include "unique_fd.h"

namespace ozrun {

class AtomicFile {
 public:
  AtomicFile() = default;
  ~AtomicFile() { discard(); }
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // Starts a new file for `name` in directory `dir`, which this object
  // takes over: 0 or -errno. `replacing` is the regular file now at the
  // name, if there is one, and `writable` (taken over too) that file opened
  // for writing, or nothing.
  int begin(UniqueFd dir, std::string name, const struct stat* replacing, UniqueFd writable);

  // Appends bytes: the count written or -errno.
  ssize_t write(const void* data, size_t len);

  // Puts the file at its path: 0 or -errno. The file is gone either way.
  int publish();

  // Drops the file, leaving the path as it was.
  void discard();

 private:
  int make_temporary_name(std::string& out);
  int create();
  int rename_into_place();
  int copy_into_old_file();

  UniqueFd dir_fd_;
  UniqueFd fd_;
  UniqueFd old_fd_;        // the file being replaced, open for writing
  bool in_place_ = false;  // no file in the directory: only the copy route
  std::string name_;
  std::string named_temp_;  // the stand-in's name when there is no O_TMPFILE
};

}  // namespace ozrun
