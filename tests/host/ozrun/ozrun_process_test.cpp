// Processes under ozrun: spawn, waitpid and the descriptor settings through
// a freestanding program that starts copies of itself, and from outside:
// what ozrun holds after many children, how it ends them, the trace.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <thread>

#include "ozrun_harness.h"

using namespace ozrun_test;
using Names = std::vector<std::string>;

namespace {

const std::string PROCESS = OZ_PROCESS_PROGRAM;
constexpr auto BOUND = std::chrono::seconds(60);  // generous: a hang fails, never stalls

// ozrun running with pipes on its standard input and output, for tests that
// talk to it while it runs. Every wait is bounded.
class LiveOzrun {
 public:
  LiveOzrun(const std::vector<std::string>& args, const std::string& cwd) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
    std::vector<std::string> argv{OZRUN_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> c_args;
    for (std::string& a : argv) c_args.push_back(a.data());
    c_args.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      if (chdir(cwd.c_str()) != 0) _exit(201);
      execv(c_args[0], c_args.data());
      _exit(202);
    }
    close(in[0]);
    close(out[1]);
    to_ = in[1];
    from_ = out[0];
  }
  ~LiveOzrun() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (to_ >= 0) close(to_);
    if (from_ >= 0) close(from_);
  }

  pid_t pid() const { return pid_; }

  // The next line ozrun's program writes, without its newline; "" on a
  // timeout or at the end.
  std::string read_line() {
    std::string line;
    char c;
    while (wait_readable() && read(from_, &c, 1) == 1 && c != '\n') line += c;
    return line;
  }

  void send(const std::string& text) {
    ASSERT_EQ(write(to_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }

  // Closes ozrun's standard input, reads the rest of its output, and waits
  // for it: its exit status, or -1 when it had to be killed.
  int finish(std::string* rest = nullptr) {
    close(to_);
    to_ = -1;
    std::string out;
    char block[4096];
    ssize_t n;
    while (wait_readable() && (n = read(from_, block, sizeof block)) > 0) out.append(block, n);
    if (rest) *rest = out;
    return wait_exit();
  }

  // Waits for ozrun to end without touching its pipes.
  int wait_exit() {
    auto deadline = std::chrono::steady_clock::now() + BOUND;
    int status = 0;
    while (std::chrono::steady_clock::now() < deadline) {
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return -1;
  }

  // Every process ozrun has started and not yet collected: the children of
  // each of its threads.
  std::vector<pid_t> programs() const {
    std::vector<pid_t> out;
    std::string task = "/proc/" + std::to_string(pid_) + "/task";
    for (const std::string& tid : list_dir(task)) {
      std::string children = read_file(task + "/" + tid + "/children");
      for (size_t at = 0; at < children.size();) {
        size_t end = children.find(' ', at);
        if (end == std::string::npos) end = children.size();
        if (end > at) out.push_back(std::stoi(children.substr(at, end - at)));
        at = end + 1;
      }
    }
    return out;
  }

  size_t count_of(const std::string& what) const {
    return list_dir("/proc/" + std::to_string(pid_) + "/" + what).size();
  }

 private:
  bool wait_readable() {
    pollfd p{from_, POLLIN, 0};
    return poll(&p, 1, static_cast<int>(std::chrono::milliseconds(BOUND).count())) > 0;
  }

  pid_t pid_ = -1;
  int to_ = -1;
  int from_ = -1;
};

bool all_gone(const std::vector<pid_t>& pids) {
  auto deadline = std::chrono::steady_clock::now() + BOUND;
  for (pid_t p : pids)
    while (is_alive(p)) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  return true;
}

void expect_passed(int status, const std::string& out) {
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find(" passed, 0 failed\n"), std::string::npos) << out;
}

}  // namespace

TEST(ozrunProcesses, SpawnWaitAndDescriptorSettings) {
  TempDir dir;
  // A socket at a spawn path: the table expects "not an ozmos executable".
  int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::string sock_path = dir / "sock";
  ASSERT_LT(sock_path.size(), sizeof addr.sun_path);
  std::memcpy(addr.sun_path, sock_path.c_str(), sock_path.size() + 1);
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  LiveOzrun ozrun({PROCESS, "table"}, dir.path());
  ozrun.send("SSSS");
  std::string out;
  int status = ozrun.finish(&out);
  close(sock);
  expect_passed(status, out);
}

TEST(ozrunProcesses, PipelineOfTwoThatWaitOnEachOther) {
  TempDir dir;
  LiveOzrun ozrun({PROCESS, "pipeline", "200"}, dir.path());
  std::string out;
  int status = ozrun.finish(&out);
  expect_passed(status, out);
}

// After 200 children, ozrun holds what it held after one: no host
// descriptor, thread or unreaped process is left behind.
TEST(ozrunProcesses, ManySpawnsLeaveNothingBehind) {
  TempDir dir;
  LiveOzrun ozrun({PROCESS, "many", "200"}, dir.path());
  ASSERT_EQ(ozrun.read_line(), "ready");
  size_t descriptors = ozrun.count_of("fd"), threads = ozrun.count_of("task");
  // The KVM engine runs every program inside ozrun: no host process at all.
  const size_t host_programs = on_kvm() ? 0 : 1;
  EXPECT_EQ(ozrun.programs().size(), host_programs) << "only the first program";
  ozrun.send("go\n");
  ASSERT_EQ(ozrun.read_line(), "ready");
  EXPECT_EQ(ozrun.count_of("fd"), descriptors);
  EXPECT_EQ(ozrun.count_of("task"), threads);
  EXPECT_EQ(ozrun.programs().size(), host_programs) << "a child was left unreaped";
  std::string out;
  int status = ozrun.finish(&out);
  expect_passed(status, out);
}

// None outlives ozrun: it ends with its first program, whose status it
// takes, or on SIGTERM, which every process gets.
TEST(ozrunProcesses, OzrunEndsEveryProcess) {
  struct Case {
    const char* how;
    bool terminate;
    int status;
  };
  const Case cases[] = {{"wait", true, 128 + SIGTERM}, {"exit", false, 7}};
  for (const Case& c : cases) {
    TempDir dir;
    LiveOzrun ozrun({PROCESS, "tree", c.how}, dir.path());
    ASSERT_EQ(ozrun.read_line(), "ready") << c.how;
    std::vector<pid_t> programs = ozrun.programs();
    EXPECT_EQ(programs.size(), on_kvm() ? 0u : 3u) << c.how;
    if (c.terminate)
      kill(ozrun.pid(), SIGTERM);
    else
      ozrun.send("x");
    EXPECT_EQ(ozrun.wait_exit(), c.status) << c.how;
    EXPECT_TRUE(all_gone(programs)) << c.how << ": a process outlived ozrun";
  }
}

TEST(ozrunProcesses, RootConfinesChildren) {
  TempDir top;
  std::string root = top / "root";
  std::filesystem::create_directories(root + "/sub");
  std::filesystem::copy_file(PROCESS, root + "/oz_process");
  std::filesystem::copy_file(PROCESS, top / "outside_prog");
  LiveOzrun ozrun({"--root", root, root + "/oz_process", "root", "/oz_process"}, top.path());
  std::string out;
  int status = ozrun.finish(&out);
  expect_passed(status, out);
  EXPECT_EQ(read_file(root + "/sub/cwd.txt"), "/sub") << "the child's directory is its parent's";
  EXPECT_EQ(list_dir(top.path()), (Names{"outside_prog", "root"}));
}

// Trace lines name their process; fault rules count each process's calls.
TEST(ozrunProcesses, TraceAndFaultsPerProcess) {
  struct Case {
    std::vector<std::string> faults;
    int status;
    std::string out;
    std::vector<long long> write_results;  // pid 1's, then pid 2's
  };
  const Case cases[] = {
      {{}, 0, "phi", {1, 2}},
      {{"--fault", "write:when=1:ret=-5"}, 1, "", {-5, -5}},
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::vector<std::string> args{"--trace", dir / "trace"};
    args.insert(args.end(), c.faults.begin(), c.faults.end());
    args.insert(args.end(), {PROCESS, "family"});
    RunResult r = run_ozrun(args, {"", dir.path()});
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.out, c.out);
    std::vector<long long> writes;
    bool spawn_seen = false, child_exit_seen = false;
    for (const Json& line : parse_trace_lines(read_file(dir / "trace"))) {
      ASSERT_NE(line.get("pid"), nullptr);
      long long pid = line.get("pid")->number_value;
      const std::string& name = line.get("name")->text;
      if (name == "write") writes.push_back(pid * 100 + line.get("ret")->number_value);
      if (name == "spawn" && pid == 1) {
        spawn_seen = true;
        EXPECT_EQ(line.get("path")->text, PROCESS);
        EXPECT_EQ(line.get("ret")->number_value, 2);
      }
      if (name == "_exit" && pid == 2) child_exit_seen = true;
    }
    EXPECT_TRUE(spawn_seen);
    EXPECT_TRUE(child_exit_seen);
    EXPECT_EQ(writes, (std::vector<long long>{100 + c.write_results[0], 200 + c.write_results[1]}));
  }
}
