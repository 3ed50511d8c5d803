/*
 * Starts ozrun as a gdb server in a child process, learns its port from its standard error, and
 * later collects its exit status and output. The constructor returns only once the port is known,
 * the child has ended or the deadline has passed, so a test can read port() straight away. The
 * remaining functions are the clients: gdb in batch mode against the port or over a pipe, and a
 * raw loopback socket.
 */
#include "debug_harness.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>
#include <thread>

#include "support/files.h"

namespace debug_test {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds POLL_EVERY{20};

}  // namespace

DebuggedRun::DebuggedRun(const std::vector<std::string>& ozrun_args, const std::string& program,
                         const std::vector<std::string>& program_args, const std::string& cwd,
                         const std::string& gdb_address) {
  std::vector<std::string> argv{OZRUN_PATH, "--gdb", gdb_address};
  argv.insert(argv.end(), ozrun_args.begin(), ozrun_args.end());
  argv.push_back(program);
  argv.insert(argv.end(), program_args.begin(), program_args.end());
  // These pointers lead into argv's strings, so argv must not change before execv. The lists and
  // paths are built before the fork, which leaves the child nothing to allocate.
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const std::string out = io_ / "stdout", err = io_ / "stderr";
  pid_ = fork();
  if (pid_ == 0) {
    // This setting survives execv, so ozrun is killed too if the thread that forked it dies.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    int in_fd = open("/dev/null", O_RDONLY);
    int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Exit status 200 means the redirection failed, 201 the change of directory and 202 the exec.
    // _exit keeps the child from running the test process's exit handlers or flushing its buffers.
    if (in_fd < 0 || out_fd < 0 || err_fd < 0 || dup2(in_fd, 0) < 0 || dup2(out_fd, 1) < 0 ||
        dup2(err_fd, 2) < 0)
      _exit(200);
    // An open may itself have returned 0, 1 or 2 if that descriptor was free; closing it would
    // undo the redirection.
    for (int fd : {in_fd, out_fd, err_fd})
      if (fd > 2) close(fd);
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(201);
    execv(args[0], args.data());
    _exit(202);
  }
  if (pid_ < 0) return;
  // The newline is part of the match, so a half-written line ending in "43" isn't taken for the
  // port when 4321 is meant.
  const std::regex announced("waiting for gdb on 127\\.0\\.0\\.1:([0-9]+)\n");
  for (auto until = Clock::now() + DEADLINE; Clock::now() < until;) {
    std::smatch m;
    std::string text = host_test::read_file(err);
    if (std::regex_search(text, m, announced)) {
      port_ = std::stoi(m[1]);
      return;
    }
    if (waitpid(pid_, nullptr, WNOHANG) != 0) return;  // ended without a port
    std::this_thread::sleep_for(POLL_EVERY);
  }
}

// SIGKILL can't be ignored, so the blocking wait ends and leaves no zombie. The member io_ is
// destroyed after this body, when ozrun no longer writes there.
DebuggedRun::~DebuggedRun() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

RunResult DebuggedRun::finish() {
  RunResult result;
  int status = 0;
  pid_t done = 0;
  for (auto until = Clock::now() + DEADLINE; pid_ > 0 && Clock::now() < until;) {
    // 0 means the child is still running.
    done = waitpid(pid_, &status, WNOHANG);
    if (done != 0) break;
    std::this_thread::sleep_for(POLL_EVERY);
  }
  if (done == pid_) {
    // This follows the shell's convention: exit 3 gives 3, and death by SIGKILL (9) gives 137 with
    // signal set to 9.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    // The child is reaped, so the destructor must not signal this process id, which the system may
    // reuse.
    pid_ = -1;
  } else if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  // Read only after the wait, so that the files hold all that ozrun wrote.
  result.out = host_test::read_file(io_ / "stdout");
  result.err = host_test::read_file(io_ / "stderr");
  return result;
}

namespace {

// gdb in batch mode on `program`, connected by `target remote TARGET`.
std::string run_gdb_on(const std::string& program, const std::string& target,
                       const std::string& commands) {
  // gdb reads the script from here, so the directory must outlive the run.
  host_test::TempDir dir("ozmos-gdb-script");
  host_test::write_file(dir / "commands", commands);
  // timeout(1) bounds a gdb that would wait for ever on a silent server.
  std::vector<std::string> argv{"/usr/bin/timeout",
                                "-k",
                                "5",
                                std::to_string(DEADLINE.count()),
                                "gdb",
                                "-nx",
                                "-batch",
                                "-iex",
                                "set debuginfod enabled off",
                                "-ex",
                                "set confirm off",
                                "-ex",
                                "target remote " + target,
                                "-x",
                                dir / "commands",
                                program};
  RunResult r = host_test::run_program(argv);
  return r.out + r.err;
}

}  // namespace

std::string run_gdb(const std::string& program, int port, const std::string& commands) {
  return run_gdb_on(program, "127.0.0.1:" + std::to_string(port), commands);
}

std::string run_gdb_over_pipe(const std::string& program,
                              const std::vector<std::string>& program_args,
                              const std::string& commands) {
  // After the leading bar, gdb runs the rest as a command and speaks the protocol over its
  // standard input and output, so no port is needed.
  std::string command = std::string("| ") + OZRUN_PATH + " --gdb - " + program;
  for (const std::string& a : program_args) command += " " + a;  // plain words only
  return run_gdb_on(program, command, commands);
}

// The caller owns the returned descriptor and must close it.
int connect_loopback(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  int on = 1;
  // Sends small packets at once instead of holding them back to be merged.
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  // A reply that never comes must not block the test for ever.
  timeval limit{static_cast<time_t>(DEADLINE.count()), 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  return fd;
}

}  // namespace debug_test
