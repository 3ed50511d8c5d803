// writefile and the ozmfs streams against every kind of thing that can stand
// at the output path: each row prepares a directory, runs both services on
// the path "out", and compares the whole tree afterwards with the tree
// before, so that the bytes must land exactly where the row says and
// nothing else may change.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <map>

#include "ozrun_harness.hpp"

using namespace ozrun_test;
namespace fs = std::filesystem;

namespace {

const std::string kActions = OZ_ACTIONS_PROGRAM;

// One node of a tree, as far as a test can tell nodes apart.
struct Node {
  char kind = '?';       // f file, d directory, l link, p FIFO, c device, s socket
  std::string content;   // a file's bytes, a link's target
  mode_t mode = 0;       // permission bits
  uid_t uid = 0;
  gid_t gid = 0;
  dev_t rdev = 0;        // a device's number
  bool operator==(const Node&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Node& n) {
  return os << n.kind << " '" << n.content << "' mode " << std::oct << n.mode << std::dec
            << " owner " << n.uid << ":" << n.gid << " rdev " << n.rdev;
}

using Tree = std::map<std::string, Node>;

// Every node under `dir`, by its path relative to `top`, found with lstat
// alone: no link is followed, and only regular files are opened, so that a
// FIFO or device is never touched.
void snapshot_into(Tree& tree, const std::string& top, const std::string& dir) {
  for (const auto& entry : fs::directory_iterator(dir)) {
    std::string path = entry.path().string();
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) continue;
    Node n;
    n.mode = st.st_mode & 07777;
    n.uid = st.st_uid;
    n.gid = st.st_gid;
    if (S_ISREG(st.st_mode)) {
      n.kind = 'f';
      n.content = read_file(path);
    } else if (S_ISDIR(st.st_mode)) {
      n.kind = 'd';
      snapshot_into(tree, top, path);
    } else if (S_ISLNK(st.st_mode)) {
      n.kind = 'l';
      n.content = fs::read_symlink(path).string();
      n.mode = 0;  // a link's own bits mean nothing
    } else if (S_ISFIFO(st.st_mode)) {
      n.kind = 'p';
    } else if (S_ISCHR(st.st_mode)) {
      n.kind = 'c';
      n.rdev = st.st_rdev;
    } else if (S_ISSOCK(st.st_mode)) {
      n.kind = 's';
    }
    tree[path.substr(top.size() + 1)] = n;
  }
}

Tree snapshot(const std::string& top) {
  Tree tree;
  snapshot_into(tree, top, top);
  return tree;
}

// The directories of one row: `root` is the program's working directory
// (and its --root when the row is confined), `top` holds it and a file
// outside it.
struct Layout {
  std::string top, root;
  std::string in(const std::string& name) const { return root + "/" + name; }
};

void make_file(const std::string& path, const std::string& content, mode_t mode) {
  write_file(path, content);
  ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
}

void make_link(const std::string& target, const std::string& path) {
  fs::create_symlink(target, path);
}

// A file the row expects to hold `content` with `mode` afterwards.
struct Written {
  std::string path;  // relative to top
  std::string content;
  mode_t mode;
};

struct OutputCase {
  const char* name;
  std::function<void(const Layout&)> prepare;
  bool confined;                   // run under --root
  long long writefile;             // writefile's result
  std::vector<long long> stream;   // results of stream begin, each write, end
  std::vector<Written> written;    // what both services leave changed
  std::string fifo_gets = {};      // what a reader of root/out receives, per service
  bool needs_device = false;       // made with mknod
};

constexpr mode_t kUmask = 022;

// A file replaced as root keeps its owner; anything else the test writes
// belongs to the test's own user.
Node expected_file(const Written& w, const Tree& before) {
  Node n{'f', w.content, w.mode, geteuid(), getegid(), 0};
  auto old = before.find(w.path);
  if (geteuid() == 0 && old != before.end() && old->second.kind == 'f') {
    n.uid = old->second.uid;
    n.gid = old->second.gid;
  }
  return n;
}

// Owners the replaced files start with, to show that root keeps them.
constexpr uid_t kOtherUid = 4321;
constexpr gid_t kOtherGid = 8765;

void give_to_another_user_if_root(const std::string& path) {
  if (geteuid() == 0) {
    ASSERT_EQ(chown(path.c_str(), kOtherUid, kOtherGid), 0) << path;
  }
}

// Results of the services of one kind in a trace, in call order.
std::vector<long long> results_of(const std::vector<Json>& lines,
                                  std::initializer_list<std::string> names) {
  std::vector<long long> out;
  for (const Json& l : lines) {
    const Json* name = l.get("name");
    const Json* ret = l.get("ret");
    if (!name || !ret) continue;
    for (const std::string& n : names)
      if (name->text == n) out.push_back(ret->number_value);
  }
  return out;
}

// Runs one service form on a freshly prepared layout and checks it.
void run_case(const OutputCase& c, bool by_stream) {
  SCOPED_TRACE(std::string(c.name) + (by_stream ? ", streams" : ", writefile"));
  TempDir top;
  TempDir traces;
  Layout layout{top.path(), top / "root"};
  fs::create_directories(layout.root + "/sub");
  write_file(top / "outside.txt", "secret");
  c.prepare(layout);
  if (testing::Test::HasFatalFailure()) return;
  // A reader that holds the FIFO open and collects what arrives, so that
  // the program's open finds a reader at once.
  int fifo_reader = -1;
  if (!c.fifo_gets.empty()) {
    fifo_reader = open(layout.in("out").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(fifo_reader, 0);
  }
  Tree before = snapshot(top.path());

  std::vector<std::string> args{"--trace", traces / "trace"};
  if (c.confined) args.insert(args.end(), {"--root", layout.root});
  args.push_back(kActions);
  if (by_stream)
    args.insert(args.end(), {"stream", "out", "DA", "TA"});
  else
    args.insert(args.end(), {"writefile", "out", "DATA"});
  RunResult r = run_ozrun(args, {"", layout.root, kUmask});
  std::vector<Json> trace = parse_trace_lines(read_file(traces / "trace"));

  if (by_stream) {
    EXPECT_EQ(results_of(trace, {"ozmfs_stream_begin", "ozmfs_stream_write", "ozmfs_stream_end"}),
              c.stream);
    EXPECT_EQ(r.status, c.stream.size() == 1 ? 2 : c.stream.back() == 0 ? 0 : 1) << r.err;
  } else {
    EXPECT_EQ(results_of(trace, {"writefile"}), std::vector<long long>{c.writefile});
    EXPECT_EQ(r.status, c.writefile == 0 ? 0 : 1) << r.err;
  }

  Tree expected = before;
  for (const Written& w : c.written) expected[w.path] = expected_file(w, before);
  Tree after = snapshot(top.path());
  for (const auto& [path, node] : expected) {
    auto found = after.find(path);
    if (found == after.end())
      ADD_FAILURE() << path << " is gone";
    else
      EXPECT_EQ(found->second, node) << path;
  }
  for (const auto& [path, node] : after)
    if (!expected.count(path)) ADD_FAILURE() << path << " appeared: " << node;

  if (fifo_reader >= 0) {
    char buf[256];
    ssize_t n = read(fifo_reader, buf, sizeof buf);
    EXPECT_EQ(std::string(buf, n > 0 ? static_cast<size_t>(n) : 0), c.fifo_gets);
    close(fifo_reader);
  }
}

bool device_nodes_work(std::string& why) {
  TempDir probe;
  std::string node = probe / "null";
  if (mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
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

void make_device(const std::string& path, unsigned minor) {
  // Character devices 1,3 and 1,7: the host's null and full devices.
  ASSERT_EQ(mknod(path.c_str(), S_IFCHR | 0666, makedev(1, minor)), 0) << std::strerror(errno);
}

const std::vector<long long> kStreamOk = {0, 2, 2, 0};

const std::vector<OutputCase>& cases() {
  static const std::vector<OutputCase> table = {
      {"no file", [](const Layout&) {}, false, 0, kStreamOk, {{"root/out", "DATA", 0644}}},
      {"regular file with mode 0640",
       [](const Layout& l) {
         make_file(l.in("out"), "old bytes", 0640);
         give_to_another_user_if_root(l.in("out"));
       },
       false, 0, kStreamOk, {{"root/out", "DATA", 0640}}},
      // Without root's privilege a rewrite drops set-user-ID, as natively.
      {"set-user-ID file",
       [](const Layout& l) { make_file(l.in("out"), "old", 04755); },
       false, 0, kStreamOk, {{"root/out", "DATA", geteuid() == 0 ? 04755u : 0755u}}},
      {"symlink to a regular file",
       [](const Layout& l) {
         make_file(l.in("real"), "old", 0600);
         make_link("real", l.in("out"));
       },
       false, 0, kStreamOk, {{"root/real", "DATA", 0600}}},
      {"symlink chain through a subdirectory",
       [](const Layout& l) {
         make_file(l.in("real"), "old", 0640);
         make_link("l1", l.in("out"));
         make_link("sub/l2", l.in("l1"));
         make_link("../real", l.in("sub/l2"));  // relative to sub
       },
       false, 0, kStreamOk, {{"root/real", "DATA", 0640}}},
      {"symlink chain under --root, absolute links inside it",
       [](const Layout& l) {
         make_file(l.in("sub/real"), "old", 0640);
         make_link("/sub/l2", l.in("out"));
         make_link("/sub/real", l.in("sub/l2"));
       },
       true, 0, kStreamOk, {{"root/sub/real", "DATA", 0640}}},
      {"dangling symlink creates its target",
       [](const Layout& l) { make_link("sub/made", l.in("out")); },
       false, 0, kStreamOk, {{"root/sub/made", "DATA", 0644}}},
      {"dangling symlink into a missing directory",
       [](const Layout& l) { make_link("nodir/made", l.in("out")); },
       false, -2, {-2}, {}},
      {"symlink to a directory",
       [](const Layout& l) { make_link("sub", l.in("out")); },
       false, -21, {-21}, {}},
      {"symlink loop",
       [](const Layout& l) { make_link("out", l.in("out")); },
       false, -40, {-40}, {}},
      // Confined: the relative link's ".." stops at the root's top.
      {"relative symlink out of --root",
       [](const Layout& l) { make_link("../outside.txt", l.in("out")); },
       true, 0, kStreamOk, {{"root/outside.txt", "DATA", 0644}}},
      // Confined: inside the root the absolute target's directory is missing.
      {"absolute symlink out of --root",
       [](const Layout& l) { make_link(l.top + "/outside.txt", l.in("out")); },
       true, -2, {-2}, {}},
      {"FIFO with a reader",
       [](const Layout& l) { ASSERT_EQ(mkfifo(l.in("out").c_str(), 0600), 0); },
       false, 0, kStreamOk, {}, "DATA"},
      {"directory",
       [](const Layout& l) { fs::create_directory(l.in("out")); },
       false, -21, {-21}, {}},
      {"socket",  // opened as natively: a socket cannot be
       [](const Layout& l) {
         int s = socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un addr{};
         addr.sun_family = AF_UNIX;
         std::string path = l.in("out");
         ASSERT_LT(path.size(), sizeof addr.sun_path);
         std::memcpy(addr.sun_path, path.c_str(), path.size());
         ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
         close(s);
       },
       false, -6, {-6}, {}},
      {"null device", [](const Layout& l) { make_device(l.in("out"), 3); },
       false, 0, kStreamOk, {}, "", true},
      // The device's own refusal comes back; the stream is then failed.
      {"full device", [](const Layout& l) { make_device(l.in("out"), 7); },
       false, -28, {0, -28, -5}, {}, "", true},
      {"symlink to a null device",
       [](const Layout& l) {
         make_device(l.in("sub/null"), 3);
         make_link("sub/null", l.in("out"));
       },
       false, 0, kStreamOk, {}, "", true},
  };
  return table;
}

}  // namespace

TEST(ozrunOutputPaths, EveryKindOfPathForWritefileAndStreams) {
  for (const OutputCase& c : cases()) {
    if (c.needs_device) continue;
    for (bool by_stream : {false, true}) run_case(c, by_stream);
  }
}

TEST(ozrunOutputPaths, DeviceNodesAreWrittenInPlace) {
  std::string why;
  if (!device_nodes_work(why)) GTEST_SKIP() << why;
  for (const OutputCase& c : cases()) {
    if (!c.needs_device) continue;
    for (bool by_stream : {false, true}) run_case(c, by_stream);
  }
}
