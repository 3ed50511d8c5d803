/*
 * Builds a table of things that can stand at an output path and sets up one of them in a scratch
 * tree. PreparedOutput makes the common layout, runs the case's prepare function, opens a reader
 * if the case is a FIFO, and takes a snapshot last. After a run, expected_after lays the case's
 * written files over that snapshot, giving a tree to compare with the real one, and fifo_bytes
 * yields what went into the pipe. device_nodes_work tells beforehand whether the cases made with
 * mknod can be prepared.
 */
#include "output_path_cases.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "files.h"

namespace host_test {
namespace {

namespace fs = std::filesystem;

// For calls that report through errno: ok must come from the call that has just been made, or the
// message names the wrong error.
void must(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error(what + ": " + std::strerror(errno));
}

void make_file(const std::string& path, const std::string& content, mode_t mode) {
  write_file(path, content);
  // The mode a file is created with is cut by the umask and cannot ask for set-user-ID, so the
  // wanted mode is set afterwards.
  must(chmod(path.c_str(), mode) == 0, "chmod " + path);
}

// The target is stored as written and need not exist. A relative one is resolved from the link's
// own directory when the link is followed.
void make_link(const std::string& target, const std::string& path) {
  fs::create_symlink(target, path);
}

// Owners a replaced file starts with, to show that root keeps them.
constexpr uid_t OTHER_UID = 4321;
constexpr gid_t OTHER_GID = 8765;

// Only root may give files away; for other users the file keeps the owner it was made with.
void give_to_another_user_if_root(const std::string& path) {
  if (geteuid() == 0) must(chown(path.c_str(), OTHER_UID, OTHER_GID) == 0, "chown " + path);
}

// Character devices 1,3 and 1,7: the host's null and full devices.
constexpr unsigned NULL_MINOR = 3, FULL_MINOR = 7;

// Throws where mknod is not permitted, so device_nodes_work should be asked before such a case is
// prepared.
void make_device(const std::string& path, unsigned minor) {
  must(mknod(path.c_str(), S_IFCHR | 0666, makedev(1, minor)) == 0, "mknod " + path);
}

void make_socket(const std::string& path) {
  int s = socket(AF_UNIX, SOCK_STREAM, 0);
  must(s >= 0, "socket");
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // A path as long as sun_path is refused too, because the zeroed address must keep a final null
  // byte after the copy.
  if (path.size() >= sizeof addr.sun_path) throw std::runtime_error("socket path too long");
  std::memcpy(addr.sun_path, path.c_str(), path.size());
  bool bound = bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  // The socket's node stays in the directory after the descriptor is closed. Closing before the
  // check means a failed bind leaves no descriptor open.
  close(s);
  must(bound, "bind " + path);
}

// New files get 0666 less the umask the tests run with (022).
constexpr mode_t NEW_FILE_MODE = 0644;

}  // namespace

const std::vector<OutputPathCase>& output_path_cases() {
  using L = const OutputLayout&;
  // Built on the first call and kept until the program ends, so references to its cases stay
  // valid. The effective user is also read just then, for the set-user-ID case.
  static const std::vector<OutputPathCase> table = {
      {"no file", [](L) {}, false, 0, 0, {{"root/out", NEW_FILE_MODE}}},
      {"regular file with mode 0640",
       [](L l) {
         // 0640 differs from the mode of a new file, so a write that replaced the file with a
         // fresh 0644 one would show.
         make_file(l.in("out"), "old bytes", 0640);
         give_to_another_user_if_root(l.in("out"));
       },
       false,
       0,
       0,
       {{"root/out", 0640}}},
      // Without root's privilege a rewrite drops set-user-ID, as natively.
      {"set-user-ID file",
       [](L l) { make_file(l.in("out"), "old", 04755); },
       false,
       0,
       0,
       {{"root/out", geteuid() == 0 ? 04755u : 0755u}}},
      {"symlink to a regular file",
       [](L l) {
         make_file(l.in("real"), "old", 0600);
         // The case lists only root/real as written, so the link itself must still be a link
         // afterwards.
         make_link("real", l.in("out"));
       },
       false,
       0,
       0,
       {{"root/real", 0600}}},
      {"symlink chain through a subdirectory",
       [](L l) {
         make_file(l.in("real"), "old", 0640);
         make_link("l1", l.in("out"));
         // The chain runs from out to l1, to sub/l2, to ../real, which ends at root/real.
         make_link("sub/l2", l.in("l1"));
         make_link("../real", l.in("sub/l2"));  // from sub
       },
       false,
       0,
       0,
       {{"root/real", 0640}}},
      {"symlink chain under --root, absolute links inside it",
       [](L l) {
         make_file(l.in("sub/real"), "old", 0640);
         // Absolute targets start at the confined root, so /sub/l2 means root/sub/l2 and the chain
         // ends at root/sub/real.
         make_link("/sub/l2", l.in("out"));
         make_link("/sub/real", l.in("sub/l2"));
       },
       true,
       0,
       0,
       {{"root/sub/real", 0640}}},
      {"dangling symlink creates its target",
       [](L l) { make_link("sub/made", l.in("out")); },
       false,
       0,
       0,
       {{"root/sub/made", NEW_FILE_MODE}}},
      {"dangling symlink into a missing directory",
       [](L l) { make_link("nodir/made", l.in("out")); },
       false,
       -ENOENT,
       0,
       {}},
      {"symlink to a directory", [](L l) { make_link("sub", l.in("out")); }, false, -EISDIR, 0, {}},
      {"symlink loop", [](L l) { make_link("out", l.in("out")); }, false, -ELOOP, 0, {}},
      // Confined: the relative link's ".." stops at the root's top.
      {"relative symlink out of --root",
       [](L l) { make_link("../outside.txt", l.in("out")); },
       true,
       0,
       0,
       {{"root/outside.txt", NEW_FILE_MODE}}},
      // Confined: inside the root the absolute target's directory is missing.
      {"absolute symlink out of --root",
       [](L l) { make_link(l.top + "/outside.txt", l.in("out")); },
       true,
       -ENOENT,
       0,
       {}},
      {"FIFO with a reader",
       [](L l) { must(mkfifo(l.in("out").c_str(), 0600) == 0, "mkfifo"); },
       false,
       0,
       0,
       {},
       true},
      {"directory", [](L l) { fs::create_directory(l.in("out")); }, false, -EISDIR, 0, {}},
      // Opened as natively, and a socket cannot be opened.
      {"socket", [](L l) { make_socket(l.in("out")); }, false, -ENXIO, 0, {}},
      {"null device",
       [](L l) { make_device(l.in("out"), NULL_MINOR); },
       false,
       0,
       0,
       {},
       false,
       true},
      // The device's own refusal comes back.
      {"full device",
       [](L l) { make_device(l.in("out"), FULL_MINOR); },
       false,
       0,
       -ENOSPC,
       {},
       false,
       true},
      {"symlink to a null device",
       [](L l) {
         make_device(l.in("sub/null"), NULL_MINOR);
         make_link("sub/null", l.in("out"));
       },
       false,
       0,
       0,
       {},
       false,
       true},
  };
  return table;
}

// Tries both steps, since a file system mounted without device support can let mknod succeed and
// still refuse the open. The reason is set only when the result is false.
bool device_nodes_work(std::string& why) {
  TempDir probe;
  std::string node = probe / "null";
  if (mknod(node.c_str(), S_IFCHR | 0666, makedev(1, NULL_MINOR)) != 0) {
    why = std::string("mknod is not permitted here: ") + std::strerror(errno);
    return false;
  }
  int fd = open(node.c_str(), O_WRONLY);
  if (fd < 0) {
    why = std::string("device nodes cannot be opened here: ") + std::strerror(errno);
    return false;
  }
  close(fd);
  return true;
}

// Keeps a reference to the case, which must outlive this object. The layout is computed from top_,
// so top_ has to stay declared before layout_.
PreparedOutput::PreparedOutput(const OutputPathCase& c)
    : case_(c), top_("ozmos-output"), layout_{top_.path(), top_ / "root"} {
  // Makes root on the way to sub; both must exist before prepare puts links and files in them.
  fs::create_directories(layout_.root + "/sub");
  // Lies beside root, so a write that escapes through a link changes it and shows up in the
  // comparison.
  write_file(top_ / "outside.txt", "secret");
  c.prepare(layout_);
  // Held open without blocking, so that a writer's open finds a reader at
  // once and what it writes waits in the pipe.
  if (c.fifo) {
    fifo_reader_ = open(layout_.in("out").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    must(fifo_reader_ >= 0, "open the FIFO for reading");
  }
  // Taken after prepare, so the prepared nodes count as the starting state and not as changes made
  // by the run.
  before_ = snapshot_tree(top_.path());
}

PreparedOutput::~PreparedOutput() {
  if (fifo_reader_ >= 0) close(fifo_reader_);
}

FileTree PreparedOutput::expected_after(const std::string& content) const {
  FileTree expected = before_;
  for (const OutputWritten& w : case_.written) {
    // Starts as a file newly made by this process, with its effective user and group.
    TreeNode n{'f', content, w.mode, geteuid(), getegid(), 0};
    auto old = before_.find(w.path);
    // As root, a regular file that was already there keeps its owner: in the 0640 case root/out
    // stays 4321:8765, while a target created through a dangling link gets the effective owner set
    // above.
    if (geteuid() == 0 && old != before_.end() && old->second.kind == 'f') {
      n.uid = old->second.uid;
      n.gid = old->second.gid;
    }
    expected[w.path] = n;
  }
  return expected;
}

std::string PreparedOutput::fifo_bytes() {
  std::string out;
  char buf[4096];
  ssize_t n;
  // Stops when the pipe is empty, whether read returns 0 because no writer is left or fails
  // because one still holds it open. The bytes are consumed, so call this once the writer has
  // finished; a second call returns only what came later.
  while (fifo_reader_ >= 0 && (n = read(fifo_reader_, buf, sizeof buf)) > 0)
    out.append(buf, static_cast<size_t>(n));
  return out;
}

}  // namespace host_test
