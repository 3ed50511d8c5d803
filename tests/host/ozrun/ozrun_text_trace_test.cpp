// The readable trace as a strace user reads it: every service's line, how
// processes end, the summary table, and the options, through a freestanding
// program whose every call is fixed (tests/programs/freestanding/oz_trace.c).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "ozrun_harness.h"

using namespace ozrun_test;

namespace {

// The host's path of the traced program. TraceRoot also copies the program into its root, because
// under --root the "calls" role has to start its children by a path inside it.
const std::string TRACE = OZ_TRACE_PROGRAM;
// The input the "calls" role reads: NUL before an octal digit, DEL, ESC.
const std::string DATA(
    "abc\0"
    "1\x7f\n\x1b",
    8);

// One service's calls in the "calls" role, in their order: one that
// succeeds and one that fails, or a single call.
struct Row {
  const char* first;
  const char* second;  // "" when the row has one call
};

// Addresses of the stack, data and mappings vary: they read ADDR here.
const Row EVERY_SERVICE[] = {
    {"write(1, \"hello\\n\", 6) = 6", "write(99, \"x\", 1) = -9 EBADF (Bad file descriptor)"},
    {"open(\"data.txt\", O_RDONLY) = 3",
     "open(\"missing\", O_RDONLY) = -2 ENOENT (No such file or directory)"},
    {"open(\"new.txt\", O_WRONLY|O_CREAT|O_TRUNC) = 4",
     "open(\"data.txt\", O_RDONLY|0x8) = -22 EINVAL (Invalid argument)"},
    {"read(3, \"abc\\0001\\177\\n\\33\", 64) = 8",
     "read(99, ADDR, 4) = -9 EBADF (Bad file descriptor)"},
    {"read(3, \"\", 64) = 0", ""},
    {"lseek(3, 2, SEEK_SET) = 2", "lseek(3, 0, 7) = -22 EINVAL (Invalid argument)"},
    {"dup(3) = 5", "dup(99) = -9 EBADF (Bad file descriptor)"},
    {"dup2(3, 9) = 9", "dup2(99, 9) = -9 EBADF (Bad file descriptor)"},
    {"close(9) = 0", "close(99) = -9 EBADF (Bad file descriptor)"},
    {"pipe([6, 7]) = 0", "pipe(NULL) = -14 EFAULT (Bad address)"},
    {"mkdir(\"sub\") = 0", "mkdir(\"sub\") = -17 EEXIST (File exists)"},
    {"chdir(\"sub\") = 0", "chdir(\"missing\") = -2 ENOENT (No such file or directory)"},
    {"getcwd(\"/sub\", 64) = 5", "getcwd(ADDR, 1) = -34 ERANGE (Numerical result out of range)"},
    {"chdir(\"..\") = 0", ""},
    {"rmdir(\"sub\") = 0", "rmdir(\"sub\") = -2 ENOENT (No such file or directory)"},
    {"mkfifo(\"fifo\") = 0", "mkfifo(\"fifo\") = -17 EEXIST (File exists)"},
    {"unlink(\"fifo\") = 0", "unlink(\"fifo\") = -2 ENOENT (No such file or directory)"},
    {"writefile(\"w.txt\", \"data\", 4) = 0",
     "writefile(\"nodir/w.txt\", \"data\", 4) = -2 ENOENT (No such file or directory)"},
    {"ozmfs_stream_begin(\"s.txt\") = 0",
     "ozmfs_stream_begin(\"nodir/s.txt\") = -2 ENOENT (No such file or directory)"},
    {"ozmfs_stream_write(0, \"abc\", 3) = 3",
     "ozmfs_stream_write(5, \"abc\", 3) = -9 EBADF (Bad file descriptor)"},
    {"ozmfs_stream_end(0) = 0", "ozmfs_stream_end(5) = -9 EBADF (Bad file descriptor)"},
    {"usleep(1) = 0", ""},
    {"getkey() = 115", "getkey() = -1"},  // -1: the input has ended
    {"mmap(NULL, 4096, PROT_READ|PROT_WRITE, MAP_PRIVATE|MAP_ANONYMOUS, -1, 0) = ADDR",
     "mmap(NULL, 0, PROT_READ|PROT_WRITE, MAP_PRIVATE|MAP_ANONYMOUS, -1, 0) = -22 EINVAL "
     "(Invalid argument)"},
    {"munmap(ADDR, 4096) = 0", "munmap(0x1000, 4096) = -22 EINVAL (Invalid argument)"},
    {"fd_set_nonblock(6, 1) = 0", "fd_set_nonblock(99, 1) = -9 EBADF (Bad file descriptor)"},
    {"fd_set_stdio(-1, 7, -1) = 0", "fd_set_stdio(5000, -1, -1) = -9 EBADF (Bad file descriptor)"},
    {"fd_set_stdio(-1, -1, -1) = 0", ""},
    {"fd_set_inherit(0) = 0", ""},
    {"spawn(\"/oz_trace\", [\"/oz_trace\", \"exit\", \"3\"], 3) = 2",
     "spawn(\"missing\", [\"missing\"], 1) = -2 ENOENT (No such file or directory)"},
    {"waitpid(2, [3], 0) = 2", "waitpid(-1, ADDR, WNOHANG) = -10 ECHILD (No child processes)"},
    {"spawn_ex({path=\"/oz_trace\", argv=[\"/oz_trace\", \"exit\", \"3\"], n=3, stdio=[-1, 7, -1], "
     "inherit=0}) = 3",
     "spawn_ex({path=\"missing\", argv=[\"/oz_trace\", \"exit\", \"3\"], n=3, stdio=[-1, 7, -1], "
     "inherit=0}) = -2 ENOENT (No such file or directory)"},
    {"waitpid(3, [3], 0) = 3", ""},
    {"close(0) = 0", "getkey() = -9 EBADF (Bad file descriptor)"},
    {"service_200(0x1, 0, 0x10, 0, 0, 0) = -38 ENOSYS (Function not implemented)", ""},
    {"_exit(0) = ?", ""},
};

// A child in the "exit 4" role.
const std::vector<std::string> CHILD_LINES_4 = {"_exit(4) = ?", "+++ exited with 4 +++"};

// Each child of the "calls" role: "exit 3".
const std::vector<std::string> CHILD_LINES = {"_exit(3) = ?", "+++ exited with 3 +++"};

// Flattens EVERY_SERVICE into the exact trace expected of process 1, with its closing line. The
// summary and timing tests count from this list too, so a call added to the table changes what
// they expect as well.
std::vector<std::string> first_process_lines() {
  std::vector<std::string> lines;
  for (const Row& row : EVERY_SERVICE) {
    lines.push_back(row.first);
    // Looks at the first character: "" holds only its NUL and adds no line.
    if (*row.second) lines.push_back(row.second);
  }
  lines.push_back("+++ exited with 0 +++");
  return lines;
}

// A root holding the program as /oz_trace and its input.
struct TraceRoot {
  TempDir dir;
  // Each run needs a root of its own, since the "calls" role leaves new.txt, w.txt and s.txt
  // behind in it.
  TraceRoot() {
    std::filesystem::copy_file(TRACE, dir / "oz_trace");
    // DATA was built with an explicit length, so its NUL does not end it: all 8 bytes reach the
    // file, and read(3, ..., 64) returns 8.
    write_file(dir / "data.txt", DATA);
  }
};

// ozrun OPTIONS --root ROOT PROGRAM calls /oz_trace, with "s" on its input.
RunResult run_calls(const TraceRoot& root, std::vector<std::string> options) {
  // The caller's options must stay in front, because what follows the program's path is taken as
  // the program's own arguments.
  for (const char* a : {"--root", root.dir.path().c_str(), TRACE.c_str(), "calls", "/oz_trace"})
    options.push_back(a);
  // The single "s" is what the role's first getkey returns, 115; its second finds the input at its
  // end and returns -1.
  return run_ozrun(options, {"s", root.dir.path()});
}

std::string without_addresses(const std::string& text) {
  // Only numbers of 7 or 8 hex digits are replaced. Short ones are fixed arguments that the tests
  // compare as they stand, such as 0x1000 in munmap or 0x8 among the flags of open.
  return std::regex_replace(text, std::regex("0x[0-9a-f]{7,8}"), "ADDR");
}

// A trace's lines, by the process that wrote them ("[pid N] " taken off).
std::map<int, std::vector<std::string>> lines_by_process(const std::string& trace) {
  std::map<int, std::vector<std::string>> out;
  std::istringstream in(without_addresses(trace));
  // A line without the prefix is counted as process 1's, whatever it holds, so any stray text in
  // the trace shows up as an extra line there.
  static const std::regex PID_PREFIX("\\[pid ([0-9]+)\\] (.*)");
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (std::regex_match(line, m, PID_PREFIX))
      out[std::stoi(m[1])].push_back(m[2]);
    else
      out[1].push_back(line);
  }
  return out;
}

// Leaves addresses and prefixes as they are, unlike lines_by_process, so it suits the summary
// table and a file that holds one process's lines.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The service a call line names; "" for a line that is not a call.
std::string service_of(const std::string& line) {
  // The whole line must match, with the name at its very start. "--- SIGSEGV ---" and "+++ exited
  // with 0 +++" therefore give "", and so would a call line behind a time stamp.
  static const std::regex CALL("([a-z_0-9]+)\\(.*");
  std::smatch m;
  return std::regex_match(line, m, CALL) ? m[1].str() : std::string();
}

TEST(ozrunReadableTrace, ShowsEveryServiceWithItsArgumentsAndResult) {
  TraceRoot root;
  RunResult r = run_calls(root, {"--calls"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "hello\n");
  auto by_process = lines_by_process(r.err);
  // The first process and the two children that spawn and spawn_ex started; the failing spawns of
  // "missing" add none.
  EXPECT_EQ(by_process.size(), 3u);
  std::vector<std::string> want = first_process_lines();
  const std::vector<std::string>& got = by_process[1];
  // Runs to the longer of the two lists, so that a missing or an extra line is reported as
  // "(none)" and not read past the end.
  for (size_t i = 0; i < std::max(want.size(), got.size()); ++i)
    EXPECT_EQ(i < got.size() ? got[i] : "(none)", i < want.size() ? want[i] : "(none)")
        << "line " << i + 1;
  // A process that is absent from the trace gets an empty list from operator[], which fails the
  // comparison and does not stop the test.
  EXPECT_EQ(by_process[2], CHILD_LINES);
  EXPECT_EQ(by_process[3], CHILD_LINES);
}

// A call a --fault rule answered did not run: it wrote nothing back, so the
// places it names are shown as addresses; what it would take is shown.
TEST(ozrunReadableTrace, ShowsWhatAFaultedCallWouldHaveTaken) {
  TraceRoot root;
  // Each when=1 answers only the first call of its service. The faulted read takes nothing from
  // data.txt, so the role's third read, which gets "" in an ordinary run, finds the 8 bytes still
  // there and shows them.
  RunResult r = run_calls(root, {"-e", "trace=pipe,write,read", "--fault", "pipe:when=1:ret=0",
                                 "--fault", "write:when=1:ret=-5", "--fault", "read:when=1:ret=8"});
  EXPECT_EQ(lines_by_process(r.err)[1],
            (std::vector<std::string>{
                "write(1, \"hello\\n\", 6) = -5 EIO (Input/output error) (fault rule)",
                "write(99, \"x\", 1) = -9 EBADF (Bad file descriptor)",
                "read(3, ADDR, 64) = 8 (fault rule)",
                "read(99, ADDR, 4) = -9 EBADF (Bad file descriptor)",
                "read(3, \"abc\\0001\\177\\n\\33\", 64) = 8",
                "pipe(ADDR) = 0 (fault rule)",
                "pipe(NULL) = -14 EFAULT (Bad address)",
                "+++ exited with 0 +++",
            }));
}

TEST(ozrunReadableTrace, WritesStringsAsStraceDoes) {
  struct Case {
    std::vector<std::string> options;
    // The expected first write and first read. -s limits the bytes of data and not the characters
    // printed: with -s4 -x the read shows four bytes, "abc" and NUL, as 16 characters, and the
    // dots after the quote mark that more followed.
    std::vector<std::string> lines;
  } cases[] = {
      {{}, {"write(1, \"hello\\n\", 6) = 6", "read(3, \"abc\\0001\\177\\n\\33\", 64) = 8"}},
      // -x: only strings with a byte beyond printable text and white space.
      {{"-x"},
       {"write(1, \"hello\\n\", 6) = 6",
        "read(3, \"\\x61\\x62\\x63\\x00\\x31\\x7f\\x0a\\x1b\", 64) = 8"}},
      {{"-xx"},
       {"write(1, \"\\x68\\x65\\x6c\\x6c\\x6f\\x0a\", 6) = 6",
        "read(3, \"\\x61\\x62\\x63\\x00\\x31\\x7f\\x0a\\x1b\", 64) = 8"}},
      {{"-s", "3"}, {"write(1, \"hel\"..., 6) = 6", "read(3, \"abc\"..., 64) = 8"}},
      {{"-s4", "-x"},
       {"write(1, \"hell\"..., 6) = 6", "read(3, \"\\x61\\x62\\x63\\x00\"..., 64) = 8"}},
  };
  // Not const, because the filter is appended to the case's own options below. The scoped message
  // is made before that and names only what the case is about.
  for (Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.options));
    TraceRoot root;
    c.options.insert(c.options.end(), {"-e", "trace=write,read"});
    // Copied, not bound to a reference: the map is a temporary, and its lists are gone at the end
    // of this statement.
    std::vector<std::string> got = lines_by_process(run_calls(root, c.options).err)[1];
    // The filter leaves the first write at 0, the failing write to 99 at 1 and the first read at
    // 2. The assertion keeps the indexing below within the list.
    ASSERT_GE(got.size(), 3u);
    EXPECT_EQ(got[0], c.lines[0]);
    EXPECT_EQ(got[2], c.lines[1]);
  }
}

TEST(ozrunReadableTrace, ShowsDescriptorsWithTheirPaths) {
  TraceRoot root;
  RunResult r = run_calls(root, {"-y", "-e", "trace=open,read,dup2,close,pipe"});
  std::vector<std::string> got = lines_by_process(r.err)[1];
  // Paths are shown as seen from inside the root. A descriptor that is not open, such as 99, gets
  // none, but a failed call still names the open ones: in dup2(99, 9) the 9 is still the copy of 3
  // that the dup2 before it made.
  std::vector<std::string> want = {
      "open(\"data.txt\", O_RDONLY) = 3</data.txt>",
      "open(\"missing\", O_RDONLY) = -2 ENOENT (No such file or directory)",
      "open(\"new.txt\", O_WRONLY|O_CREAT|O_TRUNC) = 4</new.txt>",
      "open(\"data.txt\", O_RDONLY|0x8) = -22 EINVAL (Invalid argument)",
      "read(3</data.txt>, \"abc\\0001\\177\\n\\33\", 64) = 8",
      "read(99, ADDR, 4) = -9 EBADF (Bad file descriptor)",
      "read(3</data.txt>, \"\", 64) = 0",
      "dup2(3</data.txt>, 9) = 9</data.txt>",
      "dup2(99, 9</data.txt>) = -9 EBADF (Bad file descriptor)",
      "close(9</data.txt>) = 0",
      "close(99) = -9 EBADF (Bad file descriptor)",
      "pipe([6<pipe:[N]>, 7<pipe:[N]>]) = 0",
      "pipe(NULL) = -14 EFAULT (Bad address)",
  };
  // The list goes on after these lines with close(0) and the end of the process. The path of
  // descriptor 0 depends on how the test's input is set up, so that line is matched by a pattern
  // at the end.
  ASSERT_GE(got.size(), want.size()) << r.err;
  // The number in a pipe's name differs from run to run, so it reads N here.
  for (size_t i = 0; i < want.size(); ++i)
    EXPECT_EQ(std::regex_replace(got[i], std::regex("pipe:\\[[0-9]+\\]"), "pipe:[N]"), want[i]);
  // Standard input, outside the root, as the host names it.
  EXPECT_TRUE(std::regex_search(r.err, std::regex("\nclose\\(0<[^>]+>\\) = 0\n"))) << r.err;
}

// Every line but the end of a process: how it ended comes with any filter.
std::set<std::string> services_shown(const std::string& trace) {
  std::set<std::string> names;
  // Takes in the children's lines too, and the set folds repeated calls into one name. Signal and
  // exit lines give no service name and drop out.
  for (auto& [pid, lines] : lines_by_process(trace))
    for (const std::string& line : lines)
      if (!service_of(line).empty()) names.insert(service_of(line));
  return names;
}

TEST(ozrunReadableTrace, ChoosesServicesByNameNumberAndClass) {
  std::set<std::string> all;
  // The first calls are enough. Only one row has a second call of another service, getkey after
  // close(0), and getkey also stands first in a row of its own.
  for (const Row& row : EVERY_SERVICE) all.insert(service_of(row.first));
  std::set<std::string> all_but_write = all;
  all_but_write.erase("write");
  using Names = std::set<std::string>;
  // A '!' turns round the whole list after it, not just its first name: without the four classes,
  // only usleep and service_200 remain. Classes overlap, so a service may be expected under
  // several: open is in %file and %desc, mmap in %desc and %memory, fd_set_stdio in %desc and
  // %process.
  struct Case {
    std::string filter;
    Names shown;
  } cases[] = {
      {"trace=all", all},
      {"trace=none", {}},
      {"trace=!write", all_but_write},
      {"trace=!all", {}},
      {"write,5", {"write", "close"}},  // no qualifier: trace=; a number names a service
      {"trace=!%desc,%file,%process,%memory", {"usleep", "service_200"}},
      {"trace=%file",
       {"open", "mkdir", "chdir", "getcwd", "rmdir", "mkfifo", "unlink", "writefile",
        "ozmfs_stream_begin", "spawn", "spawn_ex"}},
      {"trace=file",
       {"open", "mkdir", "chdir", "getcwd", "rmdir", "mkfifo", "unlink", "writefile",
        "ozmfs_stream_begin", "spawn", "spawn_ex"}},
      {"trace=%desc",
       {"write", "open", "read", "lseek", "dup", "dup2", "close", "pipe", "ozmfs_stream_begin",
        "ozmfs_stream_write", "ozmfs_stream_end", "getkey", "mmap", "fd_set_nonblock",
        "fd_set_stdio", "fd_set_inherit"}},
      {"trace=%process",
       {"fd_set_stdio", "fd_set_inherit", "spawn", "waitpid", "spawn_ex", "_exit"}},
      {"trace=%memory", {"mmap", "munmap"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter);
    TraceRoot root;
    RunResult r = run_calls(root, {"-e", c.filter});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(services_shown(r.err), c.shown);
    // Checked for each filter, trace=none included, since services_shown ignores this line and
    // would not notice its absence.
    EXPECT_NE(r.err.find("+++ exited with 0 +++\n"), std::string::npos) << r.err;
  }
}

// ---- how processes end ----

// What ozrun ARGS ROLE... wrote as its readable trace, by process; "(core
// dumped)" taken off, since it depends on the host's core limit.
// ozrun's own messages on standard error are left out.
std::map<int, std::vector<std::string>> end_lines(const std::string& trace) {
  // The newline before a message goes with it and the one after it stays, so "A\nozrun: x\nB"
  // becomes "A\nB" with no empty line that would count as process 1's.
  std::string lines = std::regex_replace(trace, std::regex("(^|\n)ozrun: [^\n]*"), "");
  return lines_by_process(std::regex_replace(lines, std::regex(" \\(core dumped\\)"), ""));
}

TEST(ozrunReadableTrace, ShowsHowEachProcessEnded) {
  using Lines = std::vector<std::string>;
  // These runs have no --root, so the child is named by the host's path, both as the file to start
  // and as its first argument.
  const std::string spawn_segv = "spawn(\"" + TRACE + "\", [\"" + TRACE + "\", \"segv\"], 2) = 2";
  struct Case {
    std::vector<std::string> args;
    // Death by a signal is reported as 128 plus its number, so SIGSEGV, 11, gives 139. The "spawn"
    // role exits with what waitpid gave it, so the child's 139 or 4 becomes the parent's status
    // and then ozrun's.
    int status;
    // Keyed by process number, which also gives the names of the files expected with -ff: process
    // 2 writes "each.2".
    std::map<int, Lines> lines;
  } cases[] = {
      {{"exit", "0"}, 0, {{1, {"_exit(0) = ?", "+++ exited with 0 +++"}}}},
      {{"exit", "3"}, 3, {{1, {"_exit(3) = ?", "+++ exited with 3 +++"}}}},
      {{"segv"}, 139, {{1, {"--- SIGSEGV ---", "+++ killed by SIGSEGV +++"}}}},
      {{"spawn", TRACE, "segv"},
       139,
       {{1, {spawn_segv, "waitpid(2, [139], 0) = 2", "_exit(139) = ?", "+++ exited with 139 +++"}},
        {2, {"--- SIGSEGV ---", "+++ killed by SIGSEGV +++"}}}},
      {{"spawn", TRACE, "exit", "4"},
       4,
       {{1,
         {"spawn(\"" + TRACE + "\", [\"" + TRACE + "\", \"exit\", \"4\"], 3) = 2",
          "waitpid(2, [4], 0) = 2", "_exit(4) = ?", "+++ exited with 4 +++"}},
        {2, {"_exit(4) = ?", "+++ exited with 4 +++"}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    // On standard error (-f), into one file (-o), and a file per process (-ff -o).
    std::vector<std::string> options = {"-f", "-s", "4096", TRACE};
    // The large -s leaves room for TRACE, a host path of no fixed length that the expected spawn
    // lines hold in full.
    options.insert(options.end(), c.args.begin(), c.args.end());
    RunResult on_stderr = run_ozrun(options);
    EXPECT_EQ(on_stderr.status, c.status);
    EXPECT_EQ(end_lines(on_stderr.err), c.lines);

    TempDir dir;
    // Takes the place of -f, and the child's lines are expected all the same. The file's name is
    // joined to -o in one argument, as '/' binds before '+'.
    options[0] = "-o" + dir / "one";
    RunResult into_file = run_ozrun(options);
    EXPECT_EQ(into_file.status, c.status);
    EXPECT_EQ(end_lines(read_file(dir / "one")), c.lines);

    // The insertion moves the -o option from index 0 to index 1, which is why the next line writes
    // there. Done in the other order, it would overwrite the program's options.
    options.insert(options.begin(), "-ff");
    options[1] = "-o" + dir / "each";
    RunResult per_process = run_ozrun(options);
    EXPECT_EQ(per_process.status, c.status);
    std::vector<std::string> files;
    for (auto& [pid, lines] : c.lines) {
      files.push_back("each." + std::to_string(pid));
      // Entry 1 holds the lines of either process here, because a file of its own needs no "[pid
      // N] " before its lines.
      EXPECT_EQ(end_lines(read_file(dir / files.back()))[1], lines) << pid;
    }
    // "one" is still there from the run before, as both runs share the directory. It is added last
    // to keep the names in sorted order: each.1, each.2, one.
    files.push_back("one");
    EXPECT_EQ(list_dir(dir.path()), files);
  }
}

// The host process of ozrun's first child process: one that a tracer
// thread other than ozrun's main thread started. -1 if there is none yet.
pid_t first_child_of(pid_t ozrun) {
  std::string tasks = "/proc/" + std::to_string(ozrun) + "/task";
  for (const std::string& tid : list_dir(tasks)) {
    // The main thread has the same number as the process. Its children are passed over because
    // ozrun's first program is among them.
    if (tid == std::to_string(ozrun)) continue;
    std::string children = read_file(tasks + "/" + tid + "/children");
    // The file lists process numbers with spaces between them, and stoi stops at the first space,
    // so this is the first child of that thread.
    if (!children.empty()) return std::stoi(children);
  }
  return -1;
}

// Whether the signal goes to ozrun, and through it to every process, or straight to the host
// process of one child.
enum class Target { OZRUN, CHILD };

// ozrun running `args` with a pipe on its standard input and output, until
// its program has written "ready"; then `sig` goes to ozrun (which passes
// it on to every process) or to its first child alone. ozrun's status.
int run_until_ready_then_signal(const std::vector<std::string>& args, int sig,
                                Target target = Target::OZRUN) {
  int in[2], out[2];
  // With O_CLOEXEC the original pipe ends close at the exec, while the copies dup2 makes on 0 and
  // 1 stay open. Otherwise ozrun would hold a write end of its own input and never see that input
  // end.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return -1;
  std::vector<std::string> argv{OZRUN_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> c_args;
  // The pointers lead into argv's strings, so argv must not change or go out of scope before the
  // exec.
  for (std::string& a : argv) c_args.push_back(a.data());
  c_args.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 2);  // ozrun's own message about the signal
    execv(c_args[0], c_args.data());
    // _exit and not exit, so that this copy of the test process does not run its exit handlers or
    // flush its buffered output a second time.
    _exit(202);
  }
  close(in[0]);
  // While this end stayed open here, an ozrun that died early would never show as the end of its
  // output, and the loop below would wait out its full minute.
  close(out[1]);
  std::string seen;
  char c;
  pollfd p{out[0], POLLIN, 0};
  // Reads a byte at a time so as to stop right after "ready\n". The loop also ends when the output
  // does, or after 60 seconds of silence, and the signal is then sent anyway.
  while (seen.find("ready\n") == std::string::npos && poll(&p, 1, 60000) > 0 &&
         read(out[0], &c, 1) == 1)
    seen += c;
  pid_t to = target == Target::OZRUN ? pid : first_child_of(pid);
  EXPECT_GT(to, 0);
  // The -1 of first_child_of must not get here as a target: kill(-1, sig) signals every process
  // the user may signal. Killing ozrun instead also lets the waitpid below return.
  kill(to > 0 ? to : pid, to > 0 ? sig : SIGKILL);  // no target: end the run
  int status = 0;
  waitpid(pid, &status, 0);
  // Both pipe ends are kept until ozrun has ended, so neither an end of input nor a broken output
  // pipe can end the program in place of the signal.
  close(in[1]);
  close(out[0]);
  // When ozrun passes on how its program died, this is an ordinary exit status, 130 for SIGINT
  // (128 + 2). -1 means that ozrun itself was killed.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The last lines of each process's part of a trace.
std::vector<std::string> last_lines(const std::vector<std::string>& lines, size_t n) {
  // A list shorter than n is returned whole, so the comparison fails with its lines shown and
  // nothing before the beginning is read.
  return {lines.end() - std::min(n, lines.size()), lines.end()};
}

TEST(ozrunReadableTrace, ShowsASignalThatReachesEachProcess) {
  const std::vector<std::string> interrupted = {"--- SIGINT ---", "+++ killed by SIGINT +++"};
  TempDir dir;
  EXPECT_EQ(run_until_ready_then_signal({"-o", dir / "one", TRACE, "wait"}, SIGINT), 130);
  // The wait may or may not have begun when the signal came.
  std::vector<std::string> one = lines_by_process(read_file(dir / "one"))[1];
  // Only the end is compared, because a line for the interrupted wait may or may not stand before
  // it.
  EXPECT_EQ(last_lines(one, 2), interrupted);
  EXPECT_EQ(one.front(), "write(1, \"ready\\n\", 6) = 6");

  // A child's own signal, as it runs: its parent collects it and ends. On
  // the KVM engine a child is no host process that a signal could reach.
  if (!on_kvm()) {
    // Only the child gets the signal, so the parent lives on to collect it: waitpid gives 130, and
    // the parent exits with that same number, which ozrun returns.
    EXPECT_EQ(
        run_until_ready_then_signal({"-ff", "-o", dir / "each", TRACE, "spawn", TRACE, "spin"},
                                    SIGINT, Target::CHILD),
        130);
    EXPECT_EQ(last_lines(split_lines(read_file(dir / "each.1")), 3),
              (std::vector<std::string>{"waitpid(2, [130], 0) = 2", "_exit(130) = ?",
                                        "+++ exited with 130 +++"}));
    EXPECT_EQ(last_lines(split_lines(read_file(dir / "each.2")), 2), interrupted);
  }

  // -e signal= chooses which signals get a line.
  struct Case {
    // A signal may be given with or without SIG, in small letters, or by number, and '!' leaves
    // out what it names.
    const char* filter;
    bool shown;
  } cases[] = {{"signal=SIGINT", true},  {"signal=int", true},      {"signal=2", true},
               {"signal=all", true},     {"signal=!SIGINT", false}, {"signal=none", false},
               {"signal=SIGTERM", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter);
    TempDir d;
    run_until_ready_then_signal({"-e", c.filter, "-o", d / "t", TRACE, "wait"}, SIGINT);
    std::vector<std::string> lines = split_lines(read_file(d / "t"));
    // Stops here on an empty trace, since back() needs a line to return.
    ASSERT_FALSE(lines.empty());
    // The filter governs only the "--- SIGINT ---" line. How the process ended is shown even with
    // signal=none.
    EXPECT_EQ(lines.back(), "+++ killed by SIGINT +++");
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "--- SIGINT ---"), c.shown ? 1 : 0);
  }
}

// ---- the summary ----

struct SummaryRow {
  double share;
  double seconds;
  uint64_t usecs_per_call;
  uint64_t calls;
  // 0 when the table leaves the column blank.
  uint64_t errors;
  std::string name;
};

// The table's rows and its total, or a failure for a line out of shape.
std::vector<SummaryRow> parse_summary(const std::string& text, SummaryRow& total) {
  std::vector<std::string> lines = split_lines(text);
  const std::string dashes = "------ ----------- ----------- --------- --------- ----------------";
  EXPECT_GE(lines.size(), 4u);
  // EXPECT only records the failure, and ASSERT cannot be used in a function that returns a value.
  // This return protects the indexing from the end below; four lines are a table without any
  // service.
  if (lines.size() < 4) return {};
  EXPECT_EQ(lines[0], "% time     seconds  usecs/call     calls    errors service");
  EXPECT_EQ(lines[1], dashes);
  EXPECT_EQ(lines[lines.size() - 2], dashes);
  // The widths are those of the dashes: 6, 11, 11, 9 and 9. Each number must end in its column's
  // last place, so a value that is not set to the right fails; only the errors column may be blank
  // throughout.
  static const std::regex ROW(
      "([ 0-9]{2}[0-9]\\.[0-9]{2}) ([ 0-9]{3}[0-9]\\.[0-9]{6}) ([ 0-9]{10}[0-9]) ([ 0-9]{8}[0-9]) "
      "([ 0-9]{9}) ([a-z_0-9]+)");
  std::vector<SummaryRow> rows;
  // In a table of 6 lines the services are at 2 and 3, the dashes at 4 and the total at 5.
  for (size_t i = 2; i < lines.size(); ++i) {
    if (i == lines.size() - 2) continue;
    std::smatch m;
    EXPECT_TRUE(std::regex_match(lines[i], m, ROW)) << lines[i];
    // The failure is already recorded. Without a match there are no groups to convert.
    if (m.empty()) continue;
    std::string errors = m[5];
    // stoull throws on a text of blanks only, hence the test for the errors column. The last line
    // is stored in total and the others in a new element of rows, which is not created for the
    // total.
    SummaryRow row{std::stod(m[1]),
                   std::stod(m[2]),
                   std::stoull(m[3]),
                   std::stoull(m[4]),
                   errors.find_first_not_of(' ') == std::string::npos ? 0 : std::stoull(errors),
                   m[6]};
    (i == lines.size() - 1 ? total : rows.emplace_back()) = row;
  }
  return rows;
}

TEST(ozrunReadableTrace, SummarisesEachServiceAsStraceDoes) {
  // Calls and failures of each service, counted from the lines above, and
  // the order of their first calls.
  std::map<std::string, std::pair<uint64_t, uint64_t>> expected;
  std::vector<std::string> first_call_order;
  std::vector<std::string> every_line = first_process_lines();
  // Both children make a single call, _exit(3), so with the parent's own the summary must count
  // three calls of _exit.
  for (int child = 0; child < 2; ++child) every_line.push_back(CHILD_LINES[0]);
  for (const std::string& line : every_line) {
    std::string name = service_of(line);
    if (name.empty()) continue;
    // Has to come before the increment, which would itself create the entry.
    if (!expected.count(name)) first_call_order.push_back(name);
    ++expected[name].first;
    // Any negative result counts as a failure, even without an error name. getkey thus has 3 calls
    // and 2 errors: 115, then -1 at the end of input, then -9 on the closed descriptor.
    if (line.find(") = -") != std::string::npos) ++expected[name].second;
  }
  uint64_t all_calls = 0, all_errors = 0;
  for (auto& [name, counts] : expected) {
    all_calls += counts.first;
    all_errors += counts.second;
  }

  // Rows with equal values may stand either way round, so those orders use >=; a service has one
  // row only, so names must strictly rise. A null in_order asks for the order of first calls, and
  // no -S at all must sort as "time" does.
  struct Case {
    const char* order;  // -S; null: none given
    // Whether row a may stand before row b.
    bool (*in_order)(const SummaryRow& a, const SummaryRow& b);
  } cases[] = {
      {nullptr, [](const SummaryRow& a, const SummaryRow& b) { return a.seconds >= b.seconds; }},
      {"time", [](const SummaryRow& a, const SummaryRow& b) { return a.seconds >= b.seconds; }},
      {"calls", [](const SummaryRow& a, const SummaryRow& b) { return a.calls >= b.calls; }},
      {"errors", [](const SummaryRow& a, const SummaryRow& b) { return a.errors >= b.errors; }},
      {"name", [](const SummaryRow& a, const SummaryRow& b) { return a.name < b.name; }},
      {"nothing", nullptr},
  };
  for (const Case& c : cases) {
    // A null pointer cannot be made into the message, so the case without -S gets a name.
    SCOPED_TRACE(c.order ? c.order : "default");
    TraceRoot root;
    std::vector<std::string> options = {"-c"};
    if (c.order) options.insert(options.end(), {"-S", c.order});
    RunResult r = run_calls(root, options);
    EXPECT_EQ(r.status, 0);
    // Zeroed because parse_summary leaves it alone when the table is too short or its last line
    // does not match.
    SummaryRow total{};
    std::vector<SummaryRow> rows = parse_summary(r.err, total);
    std::map<std::string, std::pair<uint64_t, uint64_t>> counted;
    double shares = 0, seconds = 0;
    uint64_t calls = 0, errors = 0;
    std::vector<std::string> names;
    for (const SummaryRow& row : rows) {
      counted[row.name] = {row.calls, row.errors};
      shares += row.share;
      seconds += row.seconds;
      calls += row.calls;
      errors += row.errors;
      names.push_back(row.name);
      // An upper bound only, as both figures are rounded: 0.000010 seconds over 3 calls allow up
      // to 4.33 microseconds per call.
      EXPECT_LE(row.usecs_per_call, row.seconds * 1e6 / row.calls + 1) << row.name;
    }
    // Compares whole maps, so a service that is missing or should not be there fails as well as a
    // wrong count.
    EXPECT_EQ(counted, expected);
    EXPECT_EQ(total.name, "total");
    EXPECT_EQ(total.share, 100.0);
    // Shares are printed to two decimals, so each may be off by 0.005 and the allowed error grows
    // with the rows: 0.16 for 30 of them. The seconds below follow the same rule with six
    // decimals. Calls and errors are whole numbers and must add up exactly.
    EXPECT_NEAR(shares, 100.0, 0.005 * rows.size() + 0.01);
    EXPECT_NEAR(seconds, total.seconds, 0.0000005 * rows.size() + 0.000001);
    EXPECT_EQ(calls, total.calls);
    EXPECT_EQ(calls, all_calls);
    EXPECT_EQ(errors, total.errors);
    EXPECT_EQ(errors, all_errors);
    if (c.in_order) {
      // Comparing neighbours is enough to show that the whole table is in order.
      for (size_t i = 1; i < rows.size(); ++i)
        EXPECT_TRUE(c.in_order(rows[i - 1], rows[i])) << rows[i - 1].name << ", " << rows[i].name;
    } else {
      // A child's _exit may end before or after its parent's next call.
      std::erase(names, "_exit");
      // Changes the list for the cases that follow as well, which does no harm, since only this
      // branch reads it and erasing again finds nothing.
      std::erase(first_call_order, "_exit");
      EXPECT_EQ(names, first_call_order);
    }
  }
}

// With a file per process, FILE itself holds the summary of them all.
TEST(ozrunReadableTrace, KeepsTheSummaryBesideTheFilesPerProcess) {
  TempDir dir;
  RunResult r = run_ozrun(
      {"-ff", "-C", "-S", "name", "-o", dir / "each", TRACE, "spawn", TRACE, "exit", "4"});
  EXPECT_EQ(r.status, 4);
  // The trace and the summary both go to files, so nothing is left for standard error.
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"each", "each.1", "each.2"}));
  EXPECT_EQ(split_lines(read_file(dir / "each.2")), CHILD_LINES_4);
  SummaryRow total{};
  std::vector<SummaryRow> rows = parse_summary(read_file(dir / "each"), total);
  // A list and not a map, so that it also checks the order -S name asks for: '_' comes before the
  // small letters, which puts _exit first.
  std::vector<std::pair<std::string, uint64_t>> calls;
  for (const SummaryRow& row : rows) calls.emplace_back(row.name, row.calls);
  EXPECT_EQ(calls, (std::vector<std::pair<std::string, uint64_t>>{
                       {"_exit", 2}, {"spawn", 1}, {"waitpid", 1}}));
  EXPECT_EQ(total.calls, 4u);
}

// ---- the options ----

TEST(ozrunReadableTrace, TakesTimingAndFollowingOptions) {
  using Clock = std::chrono::system_clock;
  const std::string call = "[a-z_0-9]+\\(.*\\) = .*";
  // The last two lines have a pattern of their own because _exit does not return: even under -T
  // its line ends in "?" with no time spent.
  const std::string end = "(\\+\\+\\+ .* \\+\\+\\+|_exit\\([0-9]+\\) = \\?)";
  struct Case {
    std::vector<std::string> options;
    std::string call_line;  // a regex for the parent's call lines; `end` lines are apart
    std::string end_line;
  } cases[] = {
      {{"-T"}, call + " <[0-9]+\\.[0-9]{6}>", end},
      {{"-fT"}, call + " <[0-9]+\\.[0-9]{6}>", end},
      {{"-r"}, " +[0-9]+\\.[0-9]{6} " + call, " +[0-9]+\\.[0-9]{6} " + end},
      {{"-ttt"}, "[0-9]{10,}\\.[0-9]{6} " + call, "[0-9]{10,}\\.[0-9]{6} " + end},
      {{"-t", "-t", "-t"}, "[0-9]{10,}\\.[0-9]{6} " + call, "[0-9]{10,}\\.[0-9]{6} " + end},
      {{"-ff"}, call, end},  // without -o: all on standard error
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.options));
    TraceRoot root;
    // The system clock, since -ttt prints seconds since the epoch and the first stamp must fall
    // between these two readings, give or take a second.
    double before = std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
    RunResult r = run_calls(root, c.options);
    double after = std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
    std::vector<std::string> lines = lines_by_process(r.err)[1];
    // The timing options may change how a line looks but not how many there are. The loop below
    // relies on that to find the last two.
    ASSERT_EQ(lines.size(), first_process_lines().size()) << r.err;
    for (size_t i = 0; i < lines.size(); ++i) {
      // Written as a sum because lines.size() - 2 would wrap round for a list of fewer than two
      // lines.
      bool ends = i + 2 >= lines.size();  // _exit and the +++ line
      EXPECT_TRUE(std::regex_match(lines[i], std::regex(ends ? c.end_line : c.call_line)))
          << lines[i];
    }
    if (c.options[0] == "-ttt") {
      // stod reads the number at the start of the line and stops at the space after it.
      double stamp = std::stod(lines[0]);
      EXPECT_GE(stamp, before - 1);
      EXPECT_LE(stamp, after + 1);
    }
    if (c.options[0] == "-r") {
      // -r gives the time since the line before, and the first line has none before it.
      EXPECT_TRUE(lines[0].starts_with("     0.000000 ")) << lines[0];
    }
  }
}

TEST(ozrunReadableTrace, RefusesValuesWithAMessageThatSaysWhatIsWrong) {
  struct Case {
    std::vector<std::string> args;  // PROGRAM follows
    // Without the "ozrun: " in front and the hint about --help after it, which the comparison
    // below adds.
    std::string message;
  } cases[] = {
      {{"-o"}, "-o needs a FILE before the PROGRAM ('" + TRACE + "' would be its FILE)"},
      {{"-e"},
       "-e needs a trace=SET or signal=SET before the PROGRAM ('" + TRACE +
           "' would be its trace=SET or signal=SET)"},
      {{"-s", "many"}, "-s: 'many' is not a number of bytes"},
      {{"-s", ""}, "-s needs a number of bytes, not an empty text"},
      {{"-S", "size", "-c"}, "-S: 'size' is not an order (time, calls, name, errors, nothing)"},
      {{"-S", "calls"}, "-S sorts the summary: give -c or -C too"},
      {{"-e", "trace=nosuch"},
       "-e trace=: no service or class 'nosuch' (classes: %file %desc %process %memory)"},
      {{"-e", "trace=%net"},
       "-e trace=: no service or class '%net' (classes: %file %desc %process %memory)"},
      {{"-e", "trace="}, "-e trace= needs names (or all, none)"},
      {{"-e", "trace=!"}, "-e trace= needs names (or all, none)"},
      {{"-e", "trace=open,,close"}, "-e trace=: an empty name in ',close'"},
      {{"-e", "signal=SIGNOPE"}, "-e signal=: no signal 'SIGNOPE'"},
      {{"-e", "signal=65"}, "-e signal=: no signal '65'"},
      {{"-e", "verbose=all"}, "-e verbose=: ozrun knows only -e trace= and -e signal="},
      {{"-o", "a", "-o", "b"}, "-o given twice"},
      {{"-fq"}, "unknown option '-fq'"},
      {{"--trace"}, "--trace needs a FILE before the PROGRAM ('" + TRACE + "' would be its FILE)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    TempDir dir;
    std::vector<std::string> args = c.args;
    args.push_back(TRACE);
    args.insert(args.end(), {"exit", "0"});
    // Cuts off "exit" and "0", leaving for example {"-o", TRACE}: the option takes the program's
    // path as its value and no program remains, which is what the message explains. "-fq" takes no
    // value and is refused as it stands, so it keeps the full command.
    if (c.args.size() == 1 && c.args[0] != "-fq") args.resize(2);  // nothing after PROGRAM
    RunResult r = run_ozrun(args, {"", dir.path()});
    // ozrun's own status for a command line it refuses; the program would have exited with 0.
    EXPECT_EQ(r.status, 125);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "ozrun: " + c.message + "\nTry 'ozrun --help'.\n");
    // The refusal has to come before any file is opened. The run's directory is dir, so with "-o a
    // -o b" an "a" made too early would be found here.
    EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{});
  }
}

}  // namespace
