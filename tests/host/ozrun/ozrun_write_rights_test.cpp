// writefile, the ozmfs streams and open, run by an ordinary user, against a
// native open for writing (create, truncate) by the same user of a twin of
// each file: the same result; on a refusal the file exactly as it was; on
// success the bytes, permission bits and group the native write leaves.
//
// ctest runs as root here, so each run drops to WRITER first (the test is
// skipped where it cannot). The programs are copied where WRITER may run
// them.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "ozrun_harness.h"

using namespace ozrun_test;

namespace {

constexpr uid_t WRITER = 65534;  // with the group of the same number
constexpr uid_t OTHER = 1234;    // another user, and another group
constexpr uid_t ROOT = 0;
const std::string OLD_BYTES = "old bytes\n";
const std::string NEW_BYTES = "NEW";

struct RightsCase {
  const char* name;
  mode_t dir_mode;
  uid_t dir_owner;
  bool exists;  // f is there before the write
  mode_t file_mode;
  uid_t file_owner;
  gid_t file_group;
  // Where the write succeeds: ozrun rewrites the old file in place (its owner
  // stays, as natively), rather than renaming a replacement over it, which
  // then belongs to the writer.
  bool in_place = false;
};

const RightsCase CASES[] = {
    {"own read-only file", 0777, ROOT, true, 0444, WRITER, WRITER},
    {"another user's file in a writable directory", 0777, ROOT, true, 0644, OTHER, OTHER},
    {"another user's set-user-ID file", 0777, ROOT, true, 04755, OTHER, OTHER},
    {"own set-user-ID file", 0777, ROOT, true, 04755, WRITER, WRITER},
    {"own set-group-ID file, group may not execute", 0777, ROOT, true, 02644, WRITER, WRITER},
    {"own set-group-ID file, group may execute", 0777, ROOT, true, 02754, WRITER, WRITER},
    {"another user's world-writable file in a sticky directory", 01777, ROOT, true, 0666, OTHER,
     OTHER, true},
    {"another user's read-only file in a sticky directory", 01777, ROOT, true, 0644, OTHER, OTHER},
    {"own file in a sticky directory", 01777, ROOT, true, 0644, WRITER, WRITER},
    {"another user's file writable by the writer's group", 0777, ROOT, true, 0664, OTHER, WRITER},
    {"a writable file in a directory the writer may not write", 0755, OTHER, true, 0666, OTHER,
     OTHER, true},
    {"own writable file", 0777, ROOT, true, 0644, WRITER, WRITER},
    {"a new file", 0777, ROOT, false, 0, 0, 0},
    {"a new file in a directory the writer may not write", 0755, OTHER, false, 0, 0, 0},
};

enum class Writer { WRITEFILE, STREAM, OPEN };

struct FileState {
  bool exists = false;
  std::string content;
  mode_t mode = 0;  // permission bits
  uid_t owner = 0;
  gid_t group = 0;
  ino_t inode = 0;
  bool operator==(const FileState&) const = default;
};

std::ostream& operator<<(std::ostream& out, const FileState& f) {
  if (!f.exists) return out << "(none)";
  return out << "'" << f.content << "' mode 0" << std::oct << f.mode << std::dec << " uid "
             << f.owner << " gid " << f.group << " inode " << f.inode;
}

FileState state_of(const std::string& path) {
  FileState f;
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return f;
  f = {true, read_file(path), st.st_mode & 07777, st.st_uid, st.st_gid, st.st_ino};
  return f;
}

void prepare(const std::string& dir, const RightsCase& c) {
  std::filesystem::create_directory(dir);
  ASSERT_EQ(chown(dir.c_str(), c.dir_owner, c.dir_owner), 0);
  ASSERT_EQ(chmod(dir.c_str(), c.dir_mode), 0);
  if (!c.exists) return;
  std::string file = dir + "/f";
  write_file(file, OLD_BYTES);
  ASSERT_EQ(chown(file.c_str(), c.file_owner, c.file_group), 0);
  ASSERT_EQ(chmod(file.c_str(), c.file_mode), 0);  // after chown, which clears set-ID bits
}

// What a native open for writing gives WRITER: 0, or the errno. On success
// `content` is written, as the service would write it.
int native_write(const std::string& path, const std::string& content) {
  pid_t pid = fork();
  if (pid == 0) {
    umask(022);
    if (setgroups(0, nullptr) != 0 || setgid(WRITER) != 0 || setuid(WRITER) != 0) _exit(255);
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (fd < 0) _exit(errno);
    bool whole = write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
    _exit(close(fd) == 0 && whole ? 0 : 254);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 253;
}

// The result of the service that opens the file, from the trace: 0 for a
// descriptor or handle, else the negative errno.
long long opening_result(const std::vector<Json>& trace, Writer writer) {
  const char* name = writer == Writer::WRITEFILE ? "writefile"
                     : writer == Writer::STREAM  ? "ozmfs_stream_begin"
                                                 : "open";
  for (const Json& line : trace) {
    const Json* n = line.get("name");
    const Json* ret = line.get("ret");
    if (n && ret && n->text == name) return ret->number_value < 0 ? ret->number_value : 0;
  }
  ADD_FAILURE() << "no " << name << " in the trace";
  return 1;
}

class ozrunWriteRights : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to make other users' files";
    ASSERT_EQ(chmod(top_.path().c_str(), 0755), 0);
    std::filesystem::create_directory(top_ / "bin");
    ozrun_ = top_ / "bin/ozrun";
    actions_ = top_ / "bin/oz_actions";
    std::filesystem::copy_file(OZRUN_PATH, ozrun_);
    std::filesystem::copy_file(OZ_ACTIONS_PROGRAM, actions_);
    std::filesystem::create_directory(top_ / "traces");
    ASSERT_EQ(chmod((top_ / "traces").c_str(), 0777), 0);
  }

  void check(const RightsCase& c, Writer writer, int index) {
    const char* action = writer == Writer::WRITEFILE ? "writefile"
                         : writer == Writer::STREAM  ? "stream"
                                                     : "open";
    SCOPED_TRACE(std::string(c.name) + ", " + action);
    std::string tag = std::to_string(index) + action;
    std::string ours = top_ / (tag + "-ours"), native = top_ / (tag + "-native");
    prepare(ours, c);
    prepare(native, c);
    // open only creates and truncates; the other two write the bytes.
    std::string content = writer == Writer::OPEN ? "" : NEW_BYTES;
    FileState before = state_of(ours + "/f");
    int native_error = native_write(native + "/f", content);
    ASSERT_LT(native_error, 200) << "the native writer could not run";

    std::string trace = top_ / ("traces/" + tag);
    std::vector<std::string> args{ozrun_, "--trace", trace, actions_, action, ours + "/f"};
    if (writer != Writer::OPEN) args.push_back(NEW_BYTES);
    RunResult r = host_test::run_program(args, {"", "", 022, WRITER});
    ASSERT_LT(r.status, 200) << r.err;
    EXPECT_EQ(opening_result(parse_trace_lines(read_file(trace)), writer), -native_error)
        << strerror(native_error);
    EXPECT_EQ(r.status, native_error ? (writer == Writer::STREAM ? 2 : 1) : 0) << r.err;

    FileState after = state_of(ours + "/f");
    if (native_error) {
      EXPECT_EQ(after, before);
      return;
    }
    FileState expected = state_of(native + "/f");
    // A replacement is a new file of the writer's; an in-place rewrite, like
    // the native one, keeps the file and its owner.
    bool kept = (c.in_place && writer != Writer::OPEN) || writer == Writer::OPEN;
    if (!kept) expected.owner = WRITER;
    if (!kept || !c.exists) expected.inode = after.inode;
    if (kept && c.exists) expected.inode = before.inode;
    EXPECT_EQ(after, expected);
  }

  host_test::TempDir top_{"ozmos-rights"};
  std::string ozrun_, actions_;
};

TEST_F(ozrunWriteRights, EachServiceIsAllowedWhatANativeOpenIs) {
  int index = 0;
  for (const RightsCase& c : CASES) {
    ++index;
    for (Writer writer : {Writer::WRITEFILE, Writer::STREAM, Writer::OPEN}) check(c, writer, index);
  }
}

}  // namespace

namespace {

// A rewrite in place touches the old file only once the new bytes are all
// there: a stream that fails, or is never ended, leaves it as it was, in a
// sticky directory (another user's file) and in a directory the writer may
// not write.
TEST_F(ozrunWriteRights, AnUnfinishedRewriteInPlaceLeavesTheFileAsItWas) {
  const RightsCase places[] = {
      {"sticky directory", 01777, ROOT, true, 0666, OTHER, OTHER, true},
      {"directory the writer may not write", 0755, OTHER, true, 0666, OTHER, OTHER, true},
  };
  struct Ending {
    const char* name;
    std::vector<std::string> run;  // after ozrun's path; "F" stands for the file
    int status;                    // the program's: 1 when its end reported the failure
  };
  const Ending endings[] = {
      {"a failed write",
       {"--fault", "ozmfs_stream_write:when=2:ret=-5", "stream", "F", "A", "B"},
       1},
      {"no end", {"stream-noend", "F", "A"}, 0},
  };
  int index = 0;
  for (const RightsCase& c : places) {
    for (const Ending& e : endings) {
      SCOPED_TRACE(std::string(c.name) + ", " + e.name);
      std::string dir = top_ / ("unfinished-" + std::to_string(++index));
      prepare(dir, c);
      FileState before = state_of(dir + "/f");
      std::vector<std::string> args{ozrun_};
      for (const std::string& a : e.run) {
        if (a == "stream" || a == "stream-noend") args.push_back(actions_);
        args.push_back(a == "F" ? dir + "/f" : a);
      }
      RunResult r = host_test::run_program(args, {"", "", 022, WRITER});
      ASSERT_LT(r.status, 200) << r.err;
      EXPECT_EQ(r.status, e.status) << r.err;
      EXPECT_EQ(state_of(dir + "/f"), before);
      EXPECT_EQ(list_dir(dir), std::vector<std::string>{"f"});
    }
  }
}

}  // namespace
